/*
 * Builds the provider dialog and moves one provider between the controls and ProviderEditor. The
 * constructor creates every control with an object name, and the rest of the class finds them
 * again by that name through field, check, combo and button. load asks the editor for the three
 * lists and the stored record, fills the controls and remembers the service and commission codes.
 * record reads the controls back into a ProviderRecord, which save and addNew hand to the editor;
 * save and remove also pass the remembered codes. The std::function callbacks reach other windows
 * and the value picker and are tested before each use.
 */
#include "admin/provider_windows.h"
#include "admin/editor_buttons.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include "widgets/scroll_body.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {

// The line edits: object name, caption, column of the payable service ("" for the commission fields
// the window reads itself).
const struct {
    const char* name;
    const char* caption;
    // An empty column marks a field that load and record move through ProviderRecord's own members
    // instead of its column map; both loops skip these by testing *column.
    const char* column;
} kEdits[] = {
    {"edKodSrv", "Код поставщика", "KOD_SRV"},
    {"edPrim", "Краткое наименование", "PRIM"},
    {"edKomis", "Комиссия, %", ""},
    {"edMinSum", "Минимальная комиссия", ""},
    {"edMaxSum", "Максимальн. комиссия", ""},
    {"edTdoc", "Тип документа", "TDOC"},
    {"edKsym", "Кассовый символ", "KSYM"},
    {"edAccount", "Счет кредита ", "ACCOUNT"},
    {"edPrim1", "Содержание операции ", "PRIM1"},
    {"edDebet", "Счет кредита 2 ", "DEBET"},
    {"edKodK", "Код комиссии", "KOD_K"},
    {"edComAccount", "Счет кредита комиссии", ""},
    {"edComTdoc", "Тип док-та (комиссия)", ""},
    {"edComKsym", "Касс. симв. (комиссия)", ""},
    {"edComment", "Описание ", "COMMENT"},
    {"edSrvCont", "Контакты постащика ", "SRV_CONT"},
    {"edNds", "Размер НДС,% ", "NDS"},
    {"edDepartment", "Номер секции: ", "DEPARTMENT"},
    {"edPerFmt", "Форм.пер.опл. ", "PERFMT"},
    {"edLsBarPos", "Позиция л/с в ш/к", "LS_BARPOS"},
    {"edSumBarPos", "Позиция суммы в ш/к", "SUM_BARPOS"},
    {"edPerBarPos", "Позиция периода в ш/к", "PER_BARPOS"},
    {"edIdBarPos", "Позиция кода пост. в ш/к", "ID_BARPOS"},
    {"edServiceId", "Код поставщика (из ш/к)", "SERVICE_ID"},
    {"edLsLenMin", "Мин. длина л/с", "LSLENMIN"},
    {"edLsLenMax", "Макс. длина л/с", "LSLENMAX"},
    {"edLsSymb", "Допустимые симв.л/с", "LSSYMB"},
};

// Check boxes stored as "1" or NULL in one column.
const struct {
    const char* name;
    const char* caption;
} kChecks[] = {
    {"chkInternal", "Внутр. комиссия"},
    {"chkBlk", "Блокировать"},
    {"chkSrvInn", "Печатать адрес из реестра"},
    {"chkPp1", "Выгружать платежный документ для каждого платежа"},
    {"chkPp2", "Выгружать сводный платежный документ"},
    {"chkRcpt", "Печатать на чековой ленте"},
    {"chkCopy", "Печать копии чека"},
    {"chkSeparate", "Отдельный чек на комиссию"},
};

// Appended to the text of a stored code that is not in the list, while the entry's data stays the
// bare code.
constexpr const char* kMissingEntry = " (нет в справочнике)";

// Fills a list; a stored code missing from it is kept as an extra entry so that Save writes it back.
void fill(QComboBox* box, const std::vector<ListEntry>& entries, const QString& stored)
{
    // Clearing first keeps a second load from stacking entries on the old ones.
    box->clear();
    for (const auto& [code, text] : entries)
        box->addItem(text, code);
    if (stored.isEmpty()) {
        // With nothing stored, the first entry is selected, or none (-1) when the list is empty.
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
        return;
    }
    // Example: codes "01" and "02" with stored "07" add "07 (нет в справочнике)" with data "07" at
    // index 2 and select it, so currentData in record() is still "07".
    int i = box->findData(stored);
    if (i < 0) {
        box->addItem(stored + QString::fromUtf8(kMissingEntry), stored);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

// An unchecked box gives a null QString, which is how the "1"-or-NULL columns are written.
QString yes(bool on) { return on ? QStringLiteral("1") : QString(); }

} // namespace

ProviderEditWindow::ProviderEditWindow(ProviderEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("ProviderEditWindow"));
    setWindowTitle(QStringLiteral("Поставщики"));
    auto* body = new QWidget(this);
    auto* columns = new QHBoxLayout(body);
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    // Counts the edits so the first 14, edKodSrv through edComKsym, go to the left form and the
    // rest, from edComment on, to the right.
    int n = 0;
    for (const auto& e : kEdits) {
        auto* edit = new QLineEdit(body);
        edit->setObjectName(QString::fromLatin1(e.name));
        (n++ < 14 ? left : right)->addRow(QString::fromUtf8(e.caption), edit);
    }
    field("edKodSrv")->setReadOnly(true); // the codes come from the loaded provider or from "Новая запись"
    field("edKodK")->setReadOnly(true);
    auto* rek = new QLineEdit(body); // kept as loaded
    rek->setObjectName(QStringLiteral("edRek"));
    rek->hide();
    // The check boxes are created without a place; each is put into a layout later through
    // check(name), so they must exist before those lookups.
    for (const auto& c : kChecks) {
        auto* box = new QCheckBox(QString::fromUtf8(c.caption), body);
        box->setObjectName(QString::fromLatin1(c.name));
    }
    // Row 5 is right after the five rows edKodSrv to edMaxSum, so the box sits under the
    // commission fields.
    left->insertRow(5, QString(), check("chkInternal"));
    const struct {
        const char* name;
        const char* caption;
    } combos[] = {{"cbPodr", "Подразделение"}, {"cbGroup", "Группа платежей:"}, {"cbSrvCat", "Категория платежа "},
                  {"cbPdocType", "Тип платежного док-та:"}};
    for (const auto& c : combos) {
        auto* box = new QComboBox(body);
        box->setObjectName(QString::fromLatin1(c.name));
        right->addRow(QString::fromUtf8(c.caption), box);
    }
    // The index of these two fixed items is the stored SRV_CAT value; load clamps it to 0..1.
    combo("cbSrvCat")->addItems({QStringLiteral("Стандартные платежи"), QStringLiteral("Платежи в бюджет")});
    right->addRow(QString(), check("chkBlk"));

    // "Обмен реестрами": the exchange kind and the export and import rules
    auto* exchange = new QGroupBox(QStringLiteral("Обмен реестрами"), body);
    auto* ex = new QFormLayout(exchange);
    auto* useLs = new QComboBox(exchange);
    useLs->setObjectName(QStringLiteral("cbUseLs"));
    // The index of these five items is the stored USE_LS value; load clamps it to 0..4.
    useLs->addItems({QStringLiteral("Не использовать"), QStringLiteral("Файловый обмен"), QStringLiteral("Online платежи РТ"),
                     QStringLiteral("post запросы по https "), QStringLiteral("Шлюз \"Город\"")});
    ex->addRow(useLs);
    const struct {
        const char* caption;
        const char* id;
        const char* name;
        const char* button;
        const char* sql;
    } rules[] = {{"Правило экспорта:", "edRsId", "edRsNm", "btnRs", "select rs_id,rs_nm from rs order by rs_nm"},
                 {"Правило импорта:", "edRsiId", "edRsiNm", "btnRsi", "select rsi_id,rsi_nm from rsi order by rsi_nm"}};
    for (const auto& r : rules) {
        auto* row = new QHBoxLayout;
        auto* id = new QLineEdit(exchange);
        id->setObjectName(QString::fromLatin1(r.id));
        id->setMaximumWidth(60);
        auto* name = new QLineEdit(exchange);
        name->setObjectName(QString::fromLatin1(r.name));
        name->setReadOnly(true);
        auto* more = new QPushButton(QStringLiteral("..."), exchange);
        more->setObjectName(QString::fromLatin1(r.button));
        // These pointers lead to string literals, which outlive the local rules array, so the
        // lambda may keep them.
        const char* sql = r.sql;
        const char* idName = r.id;
        const char* nameName = r.name;
        connect(more, &QPushButton::clicked, this, [this, sql, idName, nameName] { pickRule(sql, idName, nameName); });
        row->addWidget(id);
        row->addWidget(name);
        row->addWidget(more);
        ex->addRow(QString::fromUtf8(r.caption), row);
    }
    ex->addRow(QString(), check("chkSrvInn"));
    right->addRow(exchange);

    // the payment documents
    auto* docs = new QGroupBox(QStringLiteral("Список реквизитов п/п"), body);
    auto* dl = new QFormLayout(docs);
    auto* payeesRow = new QHBoxLayout;
    payeesRow->addWidget(check("chkPp1"));
    auto* payeesButton = new QPushButton(QStringLiteral("..."), docs);
    payeesButton->setObjectName(QStringLiteral("btnPayees"));
    payeesRow->addWidget(payeesButton);
    dl->addRow(payeesRow);
    dl->addRow(check("chkPp2"));
    // The two boxes exclude each other, because PP holds a single value: "1", "2" or "0".
    connect(check("chkPp1"), &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            check("chkPp2")->setChecked(false);
    });
    connect(check("chkPp2"), &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            check("chkPp1")->setChecked(false);
    });
    connect(payeesButton, &QPushButton::clicked, this, [this] {
        // The payees window opens only when one of the two boxes is checked and a callback is set.
        if ((check("chkPp1")->isChecked() || check("chkPp2")->isChecked()) && payees)
            payees(kodSrv_);
    });
    auto* period = new QHBoxLayout;
    // Sharing the parent docs makes the three buttons auto-exclusive, so at most one period is
    // chosen.
    day_ = new QRadioButton(QStringLiteral("День"), docs);
    week_ = new QRadioButton(QStringLiteral("Неделю"), docs);
    month_ = new QRadioButton(QStringLiteral("Месяц"), docs);
    day_->setObjectName(QStringLiteral("rbDay"));
    week_->setObjectName(QStringLiteral("rbWeek"));
    month_->setObjectName(QStringLiteral("rbMonth"));
    for (auto* b : {day_, week_, month_})
        period->addWidget(b);
    dl->addRow(QStringLiteral("Выгружать документы за период:"), period);
    auto* after = new QHBoxLayout;
    expAft_ = new QSpinBox(docs);
    expAft_->setObjectName(QStringLiteral("spExpAft"));
    // Days from 0 to 365; setValue in load clamps a stored EXP_AFT outside this range.
    expAft_->setRange(0, 365);
    after->addWidget(new QLabel(QStringLiteral("Через"), docs));
    after->addWidget(expAft_);
    after->addWidget(new QLabel(QStringLiteral("дней"), docs));
    after->addWidget(new QLabel(QStringLiteral("после окончания периода"), docs));
    dl->addRow(after);
    right->addRow(docs);
    for (const char* c : {"chkRcpt", "chkCopy", "chkSeparate"})
        right->addRow(QString(), check(c));

    // the logo
    auto* logoRow = new QHBoxLayout;
    logoView_ = new QLabel(body);
    logoView_->setObjectName(QStringLiteral("imgLogo"));
    logoView_->setFixedSize(120, 60);
    logoView_->setFrameShape(QFrame::Box);
    logoRow->addWidget(logoView_);
    auto* loadLogoButton = new QPushButton(QStringLiteral("Загрузить"), body);
    loadLogoButton->setObjectName(QStringLiteral("btnLoadLogo"));
    auto* clearLogoButton = new QPushButton(QStringLiteral("Очистить"), body);
    clearLogoButton->setObjectName(QStringLiteral("btnClearLogo"));
    logoRow->addWidget(loadLogoButton);
    logoRow->addWidget(clearLogoButton);
    right->addRow(QStringLiteral("Логотип"), logoRow);
    connect(loadLogoButton, &QPushButton::clicked, this, [this] {
        const QString path = dialogs_.openFileName(QStringLiteral("Логотип"), QString(), QStringLiteral("Изображение JPEG (*.jpg)"));
        // An empty path means the file dialog was cancelled, and the logo stays as it was.
        if (!path.isEmpty())
            loadLogo(path);
    });
    connect(clearLogoButton, &QPushButton::clicked, this, &ProviderEditWindow::clearLogo);

    // the windows of the service
    auto* tools = new QHBoxLayout;
    const struct {
        const char* name;
        const char* text;
    } toolButtons[] = {{"btnDeptCommission", "Комиссия по подразделениям"},
                       {"btnBarcodeRules", "Правила экспорта по кодам ш/к"},
                       {"btnClearLs", "Очистить справочник л/с"}};
    for (const auto& t : toolButtons) {
        // Parented to the dialog, not to body, so the row stays outside the scrolled area.
        auto* b = new QPushButton(QString::fromUtf8(t.text), this);
        b->setObjectName(QString::fromLatin1(t.name));
        tools->addWidget(b);
    }
    connect(button("btnDeptCommission"), &QPushButton::clicked, this, [this] {
        // Both windows open only when a service code has been loaded and a callback is set.
        if (departmentCommissions && !kodSrv_.isEmpty())
            departmentCommissions(kodSrv_);
    });
    connect(button("btnBarcodeRules"), &QPushButton::clicked, this, [this] {
        if (barcodeRules && !kodSrv_.isEmpty())
            barcodeRules(kodSrv_);
    });
    connect(button("btnClearLs"), &QPushButton::clicked, this, &ProviderEditWindow::clearAccounts);

    auto* v = new QVBoxLayout(this);
    v->addWidget(new widgets::ScrollBody(body, 160, this));
    v->addLayout(tools);
    v->addLayout(editor_buttons(this, &ProviderEditWindow::save, &ProviderEditWindow::addNew, &ProviderEditWindow::remove));
}

// Each lookup searches all descendants by object name and gives nullptr for an unknown name; every
// caller here uses the result at once, so the names must match those set in the constructor.
QLineEdit* ProviderEditWindow::field(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }
QCheckBox* ProviderEditWindow::check(const char* name) const { return findChild<QCheckBox*>(QString::fromLatin1(name)); }
QComboBox* ProviderEditWindow::combo(const char* name) const { return findChild<QComboBox*>(QString::fromLatin1(name)); }
QPushButton* ProviderEditWindow::button(const char* name) const { return findChild<QPushButton*>(QString::fromLatin1(name)); }

void ProviderEditWindow::setAddOnly()
{
    // Hides the buttons that act on an existing row, which the add window does not have.
    for (const char* b : {"btnSave", "btnDelete", "btnDeptCommission", "btnBarcodeRules", "btnClearLs"})
        button(b)->hide();
}

bool ProviderEditWindow::load(const QString& kodSrv)
{
    ProviderRecord r;
    // All four reads come before any control is touched, so a DbError shows its text and returns
    // false with the window and kodSrv_ unchanged.
    try {
        const auto departments = editor_.departments();
        const auto groups = editor_.groups();
        const auto types = editor_.documentTypes();
        r = editor_.load(kodSrv);
        fill(combo("cbPodr"), departments, r["PODR"]);
        fill(combo("cbGroup"), groups, r["KOD_GRP"]);
        fill(combo("cbPdocType"), types, r["PDOCTYPE_UID"]);
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // The codes come from the record, not from the argument; save, remove and the tool buttons use
    // them to name the loaded row.
    kodSrv_ = r["KOD_SRV"];
    kodK_ = r["KOD_K"];
    // Fields with a column come from the record's map; the commission fields follow from their own
    // members.
    for (const auto& e : kEdits)
        if (*e.column)
            field(e.name)->setText(r[e.column]);
    field("edKomis")->setText(r.komis);
    field("edMinSum")->setText(r.minSum);
    field("edMaxSum")->setText(r.maxSum);
    field("edComAccount")->setText(r.comAccount);
    field("edComTdoc")->setText(r.comTdoc);
    field("edComKsym")->setText(r.comKsym);
    field("edRek")->setText(r["REK"]);
    field("edRsId")->setText(r["RS_ID"]);
    field("edRsNm")->setText(r["RS_NM"]);
    field("edRsiId")->setText(r["RSI_ID"]);
    field("edRsiNm")->setText(r["RSI_NM"]);
    check("chkInternal")->setChecked(r.internal);
    check("chkBlk")->setChecked(r["BLK"] == QLatin1String("1"));
    check("chkSrvInn")->setChecked(r["SRV_INN"] == QLatin1String("1"));
    // PP "1" checks the first box, "2" the second, anything else neither.
    check("chkPp1")->setChecked(r["PP"] == QLatin1String("1"));
    check("chkPp2")->setChecked(r["PP"] == QLatin1String("2"));
    check("chkRcpt")->setChecked(r["RCPT"] == QLatin1String("1"));
    // CHECK2 packs two flags: "1" copy, "2" separate receipt, "3" both; record() packs them back
    // the same way.
    const QString check2 = r["CHECK2"];
    check("chkCopy")->setChecked(check2 == QLatin1String("1") || check2 == QLatin1String("3"));
    check("chkSeparate")->setChecked(check2 == QLatin1String("2") || check2 == QLatin1String("3"));
    // Example: SRV_CAT "5" selects index 1; a non-number gives toInt 0 and selects index 0.
    combo("cbSrvCat")->setCurrentIndex(std::clamp(r["SRV_CAT"].toInt(), 0, 1));
    combo("cbUseLs")->setCurrentIndex(std::clamp(r["USE_LS"].toInt(), 0, 4));
    (r["EXP_PER"] == QLatin1String("w") ? week_ : r["EXP_PER"] == QLatin1String("m") ? month_ : day_)->setChecked(true);
    expAft_->setValue(r["EXP_AFT"].toInt());
    logo_ = r.logo;
    showLogo();
    return true;
}

ProviderRecord ProviderEditWindow::record() const
{
    ProviderRecord r;
    // Starts from an empty record, so every column written comes from a control here.
    for (const auto& e : kEdits)
        if (*e.column)
            r.v[QString::fromLatin1(e.column)] = field(e.name)->text();
    r.komis = field("edKomis")->text();
    r.minSum = field("edMinSum")->text();
    r.maxSum = field("edMaxSum")->text();
    r.internal = check("chkInternal")->isChecked();
    r.comAccount = field("edComAccount")->text();
    r.comTdoc = field("edComTdoc")->text();
    r.comKsym = field("edComKsym")->text();
    r.logo = logo_;
    auto set = [&r](const char* column, const QString& value) { r.v[QString::fromLatin1(column)] = value; };
    set("REK", field("edRek")->text());
    set("RS_ID", field("edRsId")->text().trimmed());
    set("RSI_ID", field("edRsiId")->text().trimmed());
    set("PODR", combo("cbPodr")->currentData().toString());
    set("KOD_GRP", combo("cbGroup")->currentData().toString());
    set("PDOCTYPE_UID", combo("cbPdocType")->currentData().toString());
    set("SRV_CAT", QString::number(combo("cbSrvCat")->currentIndex()));
    set("USE_LS", QString::number(combo("cbUseLs")->currentIndex()));
    set("BLK", yes(check("chkBlk")->isChecked()));
    set("SRV_INN", yes(check("chkSrvInn")->isChecked()));
    set("PP", check("chkPp1")->isChecked() ? QStringLiteral("1") : check("chkPp2")->isChecked() ? QStringLiteral("2") : QStringLiteral("0"));
    set("RCPT", check("chkRcpt")->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    const bool copy = check("chkCopy")->isChecked(), separate = check("chkSeparate")->isChecked();
    set("CHECK2", copy && separate ? QStringLiteral("3") : copy ? QStringLiteral("1") : separate ? QStringLiteral("2") : QString());
    set("EXP_PER", week_->isChecked() ? QStringLiteral("w") : month_->isChecked() ? QStringLiteral("m") : QString());
    set("EXP_AFT", QString::number(expAft_->value()));
    return r;
}

void ProviderEditWindow::save()
{
    // The remembered codes, not the texts in the form, tell the editor which row to change.
    close_if_stored(*this, changed_, editor_.save(kodSrv_, kodK_, record()));
}

void ProviderEditWindow::addNew()
{
    // Only new codes from insert close the window; otherwise it stays open with the typed values.
    // The codes are shown, remembered and flagged as a change before accept, so the owner can read
    // loadedCode() and changed().
    if (const auto codes = editor_.insert(record())) {
        field("edKodSrv")->setText(codes->first);
        field("edKodK")->setText(codes->second);
        kodSrv_ = codes->first;
        kodK_ = codes->second;
        changed_ = true;
        accept();
    }
}

void ProviderEditWindow::remove()
{
    // Removes the row named by the codes load remembered.
    close_if_stored(*this, changed_, editor_.remove(kodSrv_, kodK_));
}

void ProviderEditWindow::clearAccounts()
{
    // progress may be null and is passed as it is; changed_ is set only when the editor reports
    // success.
    if (editor_.clearAccounts(kodSrv_, progress))
        changed_ = true;
}

bool ProviderEditWindow::loadLogo(const QString& path)
{
    // No bytes means the editor rejected the file; logo_ and the picture then stay as they were.
    const auto bytes = editor_.readLogo(path);
    if (!bytes)
        return false;
    logo_ = *bytes;
    showLogo();
    return true;
}

void ProviderEditWindow::clearLogo()
{
    // An empty logo_ blanks the picture and makes hasLogo() false.
    logo_.clear();
    showLogo();
}

void ProviderEditWindow::showLogo()
{
    QImage image;
    // Bytes that do not decode as JPEG leave the image null, so the label is cleared instead of
    // keeping an old picture.
    if (!logo_.isEmpty())
        image.loadFromData(logo_, "JPEG");
    // The picture is scaled into the 120x60 label and keeps its aspect ratio.
    logoView_->setPixmap(image.isNull() ? QPixmap()
                                        : QPixmap::fromImage(image).scaled(logoView_->size(), Qt::KeepAspectRatio,
                                                                           Qt::SmoothTransformation));
}

void ProviderEditWindow::pickRule(const char* sql, const char* idField, const char* nameField)
{
    // Without a picker callback the button does nothing.
    if (!pick)
        return;
    // A cancelled pick or a row of fewer than two values leaves both fields; otherwise the first
    // value is the id and the second the name.
    if (const auto row = pick(QString::fromLatin1(sql)); row && row->size() >= 2) {
        field(idField)->setText(row->at(0));
        field(nameField)->setText(row->at(1));
    }
}

} // namespace kvp::admin
