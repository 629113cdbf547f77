/*
 * Shows the client data dialog and implements ClientIdentification with it. The dialog keeps no
 * client state of its own: refresh copies ClientIdentificationLogic's data into the controls and
 * collect copies the editable ones back. Each button handler collects, calls the logic, then
 * refreshes. Database errors from the logic are caught in run and shown, and the window stays
 * open.
 */
#include "payment/client_data_window.h"
#include <algorithm>
#include "db/database.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include "widgets/value_picker.h"
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {
// Qt input masks: 0 marks an optional digit and ";_" makes '_' the blank, so an untouched field
// reads as underscores between the literal separators, e.g. "__ __ №______", which maskEmpty
// counts as empty.
const QString kPassportMask = QStringLiteral("00 00 №000000;_");
const QString kUnitMask = QStringLiteral("000-000;_");
const QString kDateMask = QStringLiteral("00.00.0000;_");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// Gives an invalid date for any text that does not fit dd.MM.yyyy, including the blank mask
// "__.__.____" and impossible days.
QDate dateOf(const QString& text) { return QDate::fromString(text, kDateFormat); }
QString textOf(const QDate& d) { return d.isValid() ? d.toString(kDateFormat) : QString(); }
} // namespace

Form31::Form31(ClientIdentificationLogic& logic, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("Form31"));
    setWindowTitle(QStringLiteral("Ввод данных клиента"));
    build();
    // The default picker parents Form37 to this window and passes the caller's parameters and
    // filter pointer through unchanged.
    picker = [this](const QString& sql, const QVariantMap& params, QString* filter) {
        return widgets::Form37::pick(logic_.database().main(), dialogs_, sql, this, filter, params);
    };
}

QLineEdit* Form31::line(const QString& name, bool readOnly)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    return e;
}

void Form31::build()
{
    auto* form = new QGridLayout;
    int row = 0;
    // Places the label in column 0, the control in column 1 and an optional button in column 2,
    // then moves to the next grid row.
    auto add = [&](const QString& label, QWidget* w, QPushButton* button = nullptr) {
        form->addWidget(new QLabel(label, this), row, 0);
        form->addWidget(w, row, 1);
        if (button)
            form->addWidget(button, row, 2);
        ++row;
    };
    auto dots = [&](const QString& name, ClientIdentificationLogic::Level level) {
        auto* b = new QPushButton(QStringLiteral("..."), this);
        b->setObjectName(name);
        b->setFixedWidth(30);
        connect(b, &QPushButton::clicked, this, [this, level] { pick(level); });
        return b;
    };
    clntId_ = line(QStringLiteral("clnt_id"), true);
    fio_ = line(QStringLiteral("fio"));
    rsd_ = new QComboBox(this);
    rsd_->setObjectName(QStringLiteral("rsd"));
    rsd_->addItems({QStringLiteral("Да"), QStringLiteral("Нет")});
    docum_ = new QComboBox(this);
    docum_->setObjectName(QStringLiteral("docum"));
    docum_->setEditable(true);
    docum_->addItems({ClientIdentificationLogic::kPassport, QStringLiteral("Паспорт иностранного гражданина"),
                      QStringLiteral("Вид на жительство"), QStringLiteral("Военный билет"),
                      QStringLiteral("Свидетельство о рождении")});
    docNom_ = line(QStringLiteral("doc_nom"));
    docVyd_ = line(QStringLiteral("doc_vyd"));
    docDat_ = line(QStringLiteral("doc_dat"));
    docDat_->setInputMask(kDateMask);
    ipdl_ = line(QStringLiteral("ipdl"));
    bdate_ = line(QStringLiteral("bdate"));
    bdate_->setInputMask(kDateMask);
    bplace_ = line(QStringLiteral("bplace"));
    gender_ = new QComboBox(this);
    gender_->setObjectName(QStringLiteral("gender"));
    // The empty first item stands for no gender and is what refresh falls back to.
    gender_->addItems({QString(), QStringLiteral("М"), QStringLiteral("Ж")});
    citz_ = line(QStringLiteral("citz"));
    kodPodr_ = line(QStringLiteral("kod_podr"));
    kodPodr_->setInputMask(kUnitMask);
    adrCnt_ = line(QStringLiteral("adr_cnt"));
    reg_ = line(QStringLiteral("adr_reg"), true);
    gor_ = line(QStringLiteral("adr_gor"), true);
    rai_ = line(QStringLiteral("adr_rai"), true);
    npunkt_ = line(QStringLiteral("adr_npunkt"), true);
    ul_ = line(QStringLiteral("adr_ul"));
    dom_ = line(QStringLiteral("adr_dom"));
    korp_ = line(QStringLiteral("adr_korp"));
    kv_ = line(QStringLiteral("adr_kv"));
    okato_ = line(QStringLiteral("okato"), true);
    inn_ = line(QStringLiteral("inn"));
    inn_->setMaxLength(12);
    tel_ = line(QStringLiteral("tel"));
    using L = ClientIdentificationLogic::Level;
    btnReg_ = dots(QStringLiteral("btn_reg"), L::Region);
    btnGor_ = dots(QStringLiteral("btn_gor"), L::City);
    btnRai_ = dots(QStringLiteral("btn_rai"), L::District);
    btnNpunkt_ = dots(QStringLiteral("btn_npunkt"), L::Locality);
    btnUl_ = dots(QStringLiteral("btn_ul"), L::Street);
    btnOkato_ = dots(QStringLiteral("btn_okato"), L::Okato);

    add(QStringLiteral("Номер клиента "), clntId_);
    add(QStringLiteral("ФИО "), fio_);
    add(QStringLiteral("Резидент"), rsd_);
    add(QStringLiteral("Документ "), docum_);
    add(QStringLiteral("Серия и номер док."), docNom_);
    add(QStringLiteral("Выдан "), docVyd_);
    add(QStringLiteral("Дата выдачи"), docDat_);
    add(QStringLiteral("Код подразделения"), kodPodr_);
    add(QStringLiteral("ИПДЛ "), ipdl_);
    add(QStringLiteral("Дата рождения"), bdate_);
    add(QStringLiteral("Место рождения"), bplace_);
    add(QStringLiteral("Пол"), gender_);
    add(QStringLiteral("Гражданство "), citz_);
    add(QStringLiteral("Страна "), adrCnt_);
    add(QStringLiteral("Регион "), reg_, btnReg_);
    add(QStringLiteral("Город "), gor_, btnGor_);
    add(QStringLiteral("Район "), rai_, btnRai_);
    add(QStringLiteral("Нас. пункт"), npunkt_, btnNpunkt_);
    add(QStringLiteral("Улица"), ul_, btnUl_);
    auto* house = new QHBoxLayout;
    house->addWidget(new QLabel(QStringLiteral("Дом"), this));
    house->addWidget(dom_);
    house->addWidget(new QLabel(QStringLiteral("Корп."), this));
    house->addWidget(korp_);
    house->addWidget(new QLabel(QStringLiteral("Кв."), this));
    house->addWidget(kv_);
    form->addLayout(house, row++, 1);
    add(QStringLiteral("ОКАТО"), okato_, btnOkato_);
    add(QStringLiteral("ИНН "), inn_);
    add(QStringLiteral("Номер телефона: "), tel_);

    list_ = new QPushButton(QStringLiteral("Выбрать из списка"), this);
    list_->setObjectName(QStringLiteral("btnList"));
    clear_ = new QPushButton(QStringLiteral("Очистить поля"), this);
    clear_->setObjectName(QStringLiteral("btnClear"));
    ok_ = new QPushButton(QStringLiteral("Продолжить"), this);
    ok_->setObjectName(QStringLiteral("btnOk"));
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(QStringLiteral("btnCancel"));
    // With auto-default off, Enter typed in a field presses none of these buttons; only clicks run
    // them.
    for (QPushButton* b : {list_, clear_, ok_, cancel_})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(list_);
    buttons->addWidget(clear_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(buttons);

    // Each change of document type goes to the logic, whose passportMask then decides whether the
    // number field gets the passport mask.
    connect(docum_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        logic_.setDocument(t);
        applyDocumentMask();
    });
    connect(ok_, &QPushButton::clicked, this, &Form31::proceed);
    connect(cancel_, &QPushButton::clicked, this, &Form31::cancelled);
    connect(list_, &QPushButton::clicked, this, &Form31::chooseFromList);
    connect(clear_, &QPushButton::clicked, this, &Form31::clearFields);
}

void Form31::applyDocumentMask()
{
    // Nothing is done when the field already has the wanted mask, so repeated calls from refresh
    // and document changes leave the typed number alone.
    const QString want = logic_.passportMask() ? kPassportMask : QString();
    if (docNom_->inputMask() == want)
        return;
    // Read before the mask changes; when the mask is removed the text is put back, unless it held
    // only filler such as "__ __ №______", which becomes an empty field.
    const QString text = docNom_->text();
    docNom_->setInputMask(want);
    // the number typed so far stays when the mask goes
    if (want.isEmpty())
        docNom_->setText(ClientIdentificationLogic::maskEmpty(text) ? QString() : text);
}

// Only DbError is caught; any other exception leaves the window's handler.
bool Form31::run(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
}

bool Form31::prepare(const IdentificationRequest& request)
{
    // The controls are refreshed even when loading failed, so the window shows whatever data the
    // logic holds.
    const bool ok = run([&] { logic_.open(request); });
    refresh();
    list_->setFocus();
    return ok;
}

void Form31::refresh()
{
    const ClientData& d = logic_.data();
    // Blocks currentTextChanged so setting DOCUM does not call setDocument again; the mask is
    // applied before DOC_NOM is written so the number lands in the right mask.
    const QSignalBlocker block(docum_);
    clntId_->setText(d.CLNT_ID);
    fio_->setText(d.FIO);
    rsd_->setCurrentIndex(d.RSD);
    docum_->setCurrentText(d.DOCUM);
    applyDocumentMask();
    docNom_->setText(d.DOC_NOM);
    docVyd_->setText(d.DOC_VYD);
    docDat_->setText(textOf(d.DOC_DAT));
    ipdl_->setText(d.IPDL);
    bdate_->setText(textOf(d.BDATE));
    bplace_->setText(d.BPLACE);
    // findText gives -1 for a gender not in the list, which is clamped to the empty first item.
    gender_->setCurrentIndex(std::max(0, static_cast<int>(gender_->findText(d.GENDER))));
    citz_->setText(d.CITZ);
    kodPodr_->setText(d.KOD_PODR);
    adrCnt_->setText(d.ADR_CNT);
    reg_->setText(d.ADR_REG);
    gor_->setText(d.ADR_GOR);
    rai_->setText(d.ADR_RAI);
    npunkt_->setText(d.ADR_NPUNKT);
    ul_->setText(d.ADR_UL);
    dom_->setText(d.ADR_DOM);
    korp_->setText(d.ADR_KORP);
    kv_->setText(d.ADR_KV);
    okato_->setText(d.OKATO);
    inn_->setText(d.INN);
    tel_->setText(d.TEL);
}

void Form31::collect()
{
    ClientData& d = logic_.data();
    // a date with digits in it must be a date; an empty mask is no date
    d.badDates.clear();
    auto dateField = [&](QLineEdit* e) {
        const QString t = e->text();
        const QDate v = dateOf(t);
        // Example: "__.__.____" has no digits and yields an invalid date silently, while
        // "12.__.____" has digits but no date, so its text goes to badDates and save refuses with
        // a warning.
        if (!v.isValid() && std::any_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
            d.badDates << t;
        return v;
    };
    // Region, city, district, locality, OKATO and the client number are read-only and not copied
    // back; they change only through the logic.
    d.FIO = fio_->text();
    d.RSD = rsd_->currentIndex();
    d.DOCUM = docum_->currentText();
    d.DOC_NOM = docNom_->text();
    d.DOC_VYD = docVyd_->text();
    d.DOC_DAT = dateField(docDat_);
    d.IPDL = ipdl_->text();
    d.BDATE = dateField(bdate_);
    d.BPLACE = bplace_->text();
    d.GENDER = gender_->currentText();
    d.CITZ = citz_->text();
    d.KOD_PODR = kodPodr_->text();
    d.ADR_CNT = adrCnt_->text();
    d.ADR_UL = ul_->text();
    d.ADR_DOM = dom_->text();
    d.ADR_KORP = korp_->text();
    d.ADR_KV = kv_->text();
    d.INN = inn_->text();
    d.TEL = tel_->text();
}

void Form31::proceed()
{
    // Copied first so save checks what is on screen; save returns false for a blank name or bad
    // dates, a DbError is shown by run, and the window closes only after a successful save.
    collect();
    bool saved = false;
    run([&] { saved = logic_.save(); });
    if (saved)
        accept();
}

void Form31::cancelled()
{
    logic_.cancel();
    reject();
}

void Form31::chooseFromList()
{
    // Copied first so the edits survive the refresh that follows when no client is chosen.
    collect();
    QString filter;
    // Without a picker this counts as a cancelled list. A chosen row's first column is CLNT_ID, as
    // clientListSql orders it; the typed filter reaches the logic only when nothing was chosen.
    const auto row = picker ? picker(ClientIdentificationLogic::clientListSql(), {}, &filter) : std::nullopt;
    if (row && !row->isEmpty())
        run([&] { logic_.chooseClient(row->first()); });
    else
        logic_.clientListCancelled(filter);
    refresh();
}

void Form31::clearFields()
{
    // The logic takes a fresh client id and reloads, so the fields return to their defaults plus
    // the payment's address.
    run([&] { logic_.clear(); });
    refresh();
}

void Form31::pick(ClientIdentificationLogic::Level level)
{
    // Copied first so typed fields are not lost when refresh rewrites the controls from the logic.
    collect();
    // A level the logic does not offer yet, such as OKATO before a city or locality is set, does
    // nothing.
    if (!logic_.offered(level) || !picker)
        return;
    // No filter pointer is passed, so a typed filter is dropped when the picker closes without a
    // row.
    const auto row = picker(logic_.levelSql(level), logic_.levelParams(level), nullptr);
    if (row)
        logic_.applyLevel(level, *row);
    refresh();
}

// The logic is owned here and outlives each window, so its state, such as whether a client was
// already chosen or saved, carries over between identify calls.
Form31Identification::Form31Identification(Database& db, Log& log, UserDialogs& dialogs, base::Notices* notices,
                                           QWidget* parent)
    : logic_(std::make_unique<ClientIdentificationLogic>(db, log, dialogs, notices)), dialogs_(dialogs), parent_(parent)
{
}

Form31Identification::~Form31Identification() = default;

QString Form31Identification::identify(const IdentificationRequest& request)
{
    // A new window is built for each request and shown only when its first load succeeded.
    Form31 w(*logic_, dialogs_, parent_);
    if (w.prepare(request))
        w.exec();
    // Returns identClntId, which load sets to the loaded client and a successful save to the saved
    // one.
    return logic_->identClntId();
}

} // namespace kvp::payment
