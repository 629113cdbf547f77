/*
 * Lays out the payment parameters dialog and keeps it a view of PaymentParameters. Each widget
 * signal hands the cashier's input to a logic_ method, mostly through run, and run then calls
 * refresh, which rewrites every widget from logic_.form(). run catches DbError, logs it and shows
 * it, so a failed database step leaves the window open with the logic's state shown. showFor first
 * loads the opening through prepare and does not open when that load fails; the OK, Series and
 * Check buttons mark the window busy around their calls. eventFilter drops keys several fields do
 * not take, and address levels and the service search pick a row through picker and pass it to the
 * logic.
 */
#include "payment/payment_window.h"
#include "db/db_error.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "widgets/scroll_body.h"
#include "widgets/value_picker.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

// Called on every refresh, so the text is set only when it differs; setText would otherwise move
// the cursor to the end while the cashier types.
void showField(QLineEdit* w, const LineField& f)
{
    if (w->text() != f.text)
        w->setText(f.text);
    w->setToolTip(f.hint);
    w->setVisible(f.visible);
    w->setEnabled(f.enabled);
    w->setReadOnly(f.readOnly);
}

// Rebuilds the list from texts and keys, and connectControls reads the keys back as item data.
// Signals are blocked so the rebuild reports no change. keys needs at least as many entries as
// texts.
void showField(QComboBox* w, const ChoiceBox& b)
{
    const QSignalBlocker block(w);
    w->clear();
    for (int i = 0; i < b.texts.size(); ++i)
        w->addItem(b.texts[i], b.keys[i]);
    w->setCurrentIndex(b.current);
    w->setEnabled(b.enabled);
}

// The blocker matters here: these boxes' currentTextChanged is connected to logic_.editText, so
// without it every refresh would write the shown text back into the record.
void showEditable(QComboBox* w, const LineField& f)
{
    const QSignalBlocker block(w);
    w->setEditText(f.text);
}

// Each code list ends with an empty entry, so the field can be chosen blank.
const QStringList kNalprd = {QStringLiteral("Д1"), QStringLiteral("Д2"), QStringLiteral("Д3"), QStringLiteral("МС"),
                             QStringLiteral("КВ"), QStringLiteral("ПЛ"), QStringLiteral("ГД"), QString()};
const QStringList kTipnp = {QStringLiteral("0"),  QStringLiteral("АВ"), QStringLiteral("АШ"), QStringLiteral("ВЗ"),
                            QStringLiteral("ГП"), QStringLiteral("ИШ"), QStringLiteral("НС"), QStringLiteral("ПЕ"),
                            QStringLiteral("ПЛ"), QStringLiteral("ПЦ"), QStringLiteral("СА"), QString()};
const QStringList kOsnplat = {QStringLiteral("0"),  QStringLiteral("АП"), QStringLiteral("АР"), QStringLiteral("БФ"),
                              QStringLiteral("ВУ"), QStringLiteral("ЗД"), QStringLiteral("ОТ"), QStringLiteral("ПР"),
                              QStringLiteral("РС"), QStringLiteral("РТ"), QStringLiteral("ТП"), QStringLiteral("ТР"),
                              QString()};

// The box is editable, so a code outside the list can be typed, up to maxLength characters.
QComboBox* taxList(QWidget* parent, const QString& name, const QStringList& items, int maxLength)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->addItems(items);
    c->lineEdit()->setMaxLength(maxLength);
    return c;
}

} // namespace

// build must run first, because connectControls connects the widgets that build creates. picker is
// a replaceable function; when it is empty, pickLevel and findService do nothing.
PaymentWindow::PaymentWindow(PaymentParameters& logic, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("payment"));
    setWindowTitle(QStringLiteral("Параметры платежа"));
    build();
    connectControls();
    picker = [this](const QString& sql, const QVariantMap& params) {
        return widgets::Form37::pick(logic_.transaction(), dialogs_, sql, this, nullptr, params);
    };
}

// A maxLength of 0 or below keeps QLineEdit's default limit.
QLineEdit* PaymentWindow::line(const QString& name, int maxLength)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

void PaymentWindow::build()
{
    // the panels scroll on a small screen; the buttons below them stay in view
    auto* outer = new QVBoxLayout(this);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("paymentBody"));
    auto* root = new QVBoxLayout(body);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(payerBox());
    root->addWidget(serviceBox());
    root->addWidget(standardPanel());
    root->addWidget(taxPanel());
    root->addWidget(extrasBox());
    root->addWidget(amountBox());
    QHBoxLayout* buttons = buttonRow();
    // Stretch 1 gives the scrolling body all spare height, while the buttons keep their own.
    outer->addWidget(new widgets::ScrollBody(body, 140, this), 1);
    outer->addLayout(buttons);
}

// The payer's name, INN and address.
QGroupBox* PaymentWindow::payerBox()
{
    auto* address = new QGroupBox(QStringLiteral("Плательщик"), this);
    address->setObjectName(QStringLiteral("addressBox"));
    auto* ag = new QGridLayout(address);
    fio_ = line(QStringLiteral("fio"));
    inn_ = line(QStringLiteral("inn"), 12);
    ag->addWidget(new QLabel(QStringLiteral("ФИО"), this), 0, 0);
    ag->addWidget(fio_, 0, 1, 1, 3);
    ag->addWidget(new QLabel(QStringLiteral("ИНН плательщика"), this), 0, 4);
    ag->addWidget(inn_, 0, 5);
    struct Level {
        QLineEdit** edit;
        QPushButton** button;
        const char* name;
        const char* caption;
    };
    // Each level holds the addresses of its edit and button members, so the loop below creates and
    // stores both.
    const Level levels[] = {{&reg_, &btnReg_, "reg", "Регион"},
                            {&gor_, &btnGor_, "gor", "Город"},
                            {&rai_, &btnRai_, "rai", "Район"},
                            {&nas_, &btnNas_, "nas", "Населенный пункт"},
                            {&uli_, &btnUli_, "uli", "Улица"}};
    int row = 1;
    // The address levels are read-only; they get their text only from the logic, after a pick
    // through the "..." buttons.
    for (const Level& l : levels) {
        *l.edit = line(QString::fromLatin1(l.name));
        (*l.edit)->setReadOnly(true);
        *l.button = new QPushButton(QStringLiteral("..."), this);
        (*l.button)->setObjectName(QStringLiteral("btn_") + QString::fromLatin1(l.name));
        ag->addWidget(new QLabel(QString::fromUtf8(l.caption), this), row, 0);
        ag->addWidget(*l.edit, row, 1, 1, 4);
        ag->addWidget(*l.button, row, 5);
        ++row;
    }
    dom_ = line(QStringLiteral("dom"), 10);
    korp_ = line(QStringLiteral("korp"), 10);
    bld_ = line(QStringLiteral("bld"), 10);
    kv_ = line(QStringLiteral("kv"), 10);
    auto* house = new QHBoxLayout;
    // The house, building and flat fields share one row with OKTMO, under the last address level.
    for (auto [caption, w] : {std::pair{"Дом", dom_}, {"Корпус", korp_}, {"Строение", bld_}, {"Квартира", kv_}}) {
        house->addWidget(new QLabel(QString::fromUtf8(caption), this));
        house->addWidget(w);
    }
    oktmo_ = line(QStringLiteral("oktmo"), 11);
    house->addWidget(new QLabel(QStringLiteral("ОКТМО"), this));
    house->addWidget(oktmo_);
    ag->addLayout(house, row, 0, 1, 6);
    // eventFilter lets into OKTMO only the printable keys that digitsOnly accepts.
    oktmo_->installEventFilter(this);
    return address;
}

// The service cascade and the payee.
QGroupBox* PaymentWindow::serviceBox()
{
    // refresh fills the group, type, service and payee boxes, with keys as item data; choosing one
    // calls the matching logic_ method.
    auto* service = new QGroupBox(QStringLiteral("Поставщик"), this);
    service->setObjectName(QStringLiteral("serviceBox"));
    auto* sg = new QGridLayout(service);
    groups_ = new QComboBox(this);
    groups_->setObjectName(QStringLiteral("grp"));
    subgroups_ = new QComboBox(this);
    subgroups_->setObjectName(QStringLiteral("subgrp"));
    services_ = new QComboBox(this);
    services_->setObjectName(QStringLiteral("srv"));
    payees_ = new QComboBox(this);
    payees_->setObjectName(QStringLiteral("payee"));
    find_ = new QPushButton(QStringLiteral("Найти"), this);
    find_->setObjectName(QStringLiteral("btnFind"));
    plus_ = new QPushButton(QStringLiteral("+"), this);
    plus_->setObjectName(QStringLiteral("btnPlus"));
    sg->addWidget(new QLabel(QStringLiteral("Группа"), this), 0, 0);
    sg->addWidget(groups_, 0, 1);
    sg->addWidget(new QLabel(QStringLiteral("Тип"), this), 0, 2);
    sg->addWidget(subgroups_, 0, 3);
    sg->addWidget(new QLabel(QStringLiteral("Поставщик"), this), 1, 0);
    sg->addWidget(services_, 1, 1, 1, 2);
    sg->addWidget(find_, 1, 3);
    sg->addWidget(new QLabel(QStringLiteral("Получатель"), this), 2, 0);
    sg->addWidget(payees_, 2, 1, 1, 2);
    sg->addWidget(plus_, 2, 3);
    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("logo"));
    // The logo is scaled into a fixed 120 x 60 box, whatever its own size.
    logo_->setFixedSize(120, 60);
    logo_->setScaledContents(true);
    sg->addWidget(logo_, 0, 4, 3, 1);
    details_ = new QPlainTextEdit(this);
    details_->setObjectName(QStringLiteral("details"));
    details_->setReadOnly(true);
    details_->setMaximumHeight(100);
    sg->addWidget(details_, 3, 0, 1, 5);
    return service;
}

// The account, its bar code and period, and the counters.
QGroupBox* PaymentWindow::standardPanel()
{
    standard_ = new QGroupBox(QStringLiteral("Параметры"), this);
    standard_->setObjectName(QStringLiteral("standardPanel"));
    auto* pg = new QGridLayout(standard_);
    lsLabel_ = new QLabel(QStringLiteral("Номер лицевого счета"), this);
    lsLabel_->setObjectName(QStringLiteral("lblLs"));
    ls_ = line(QStringLiteral("ls"), 50);
    phone_ = line(QStringLiteral("phone"), 30);
    barcdNum_ = line(QStringLiteral("barcd_num"), 50);
    mes_ = line(QStringLiteral("mes"), 50);
    check_ = new QPushButton(QStringLiteral("Проверка"), this);
    check_->setObjectName(QStringLiteral("btnCheck"));
    checkStatus_ = new QLabel(this);
    checkStatus_->setObjectName(QStringLiteral("checkStatus"));
    importDate_ = new QLabel(this);
    importDate_->setObjectName(QStringLiteral("importDate"));
    scan_ = new QPushButton(QStringLiteral("Сканировать ш/к"), this);
    scan_->setObjectName(QStringLiteral("btnScan"));
    pg->addWidget(lsLabel_, 0, 0);
    pg->addWidget(ls_, 0, 1);
    pg->addWidget(new QLabel(QStringLiteral("Телефон"), this), 0, 2);
    pg->addWidget(phone_, 0, 3);
    pg->addWidget(new QLabel(QStringLiteral("Номер ш/к"), this), 1, 0);
    pg->addWidget(barcdNum_, 1, 1);
    pg->addWidget(new QLabel(QStringLiteral("Период"), this), 1, 2);
    pg->addWidget(mes_, 1, 3);
    pg->addWidget(check_, 2, 0);
    pg->addWidget(checkStatus_, 2, 1, 1, 2);
    pg->addWidget(scan_, 2, 3);
    pg->addWidget(importDate_, 3, 0, 1, 4);
    for (int n = 0; n < 10; ++n) {
        schLabel_[n] = new QLabel(this);
        schLabel_[n]->setObjectName(QStringLiteral("lblSch%1").arg(n + 1));
        sch_[n] = line(QStringLiteral("sch%1").arg(n + 1));
        // The sch fields are made read-only here and again in every refresh; the pok fields take
        // the readings, which eventFilter filters.
        sch_[n]->setReadOnly(true);
        pok_[n] = line(QStringLiteral("pok%1").arg(n + 1));
        pok_[n]->installEventFilter(this);
        // Counters 1-5 fill columns 0-2 and counters 6-10 fill columns 3-5, starting at row 4;
        // counter 8 (n = 7) goes to row 6, column 3.
        const int r = 4 + n % 5, c = (n / 5) * 3;
        pg->addWidget(schLabel_[n], r, c);
        pg->addWidget(sch_[n], r, c + 1);
        pg->addWidget(pok_[n], r, c + 2);
    }
    ls_->installEventFilter(this);
    return standard_;
}

// The details of a payment to the budget.
QGroupBox* PaymentWindow::taxPanel()
{
    tax_ = new QGroupBox(QStringLiteral("Реквизиты платежа в бюджет"), this);
    tax_->setObjectName(QStringLiteral("taxPanel"));
    auto* tg = new QGridLayout(tax_);
    kbk_ = line(QStringLiteral("kbk"), 20);
    kbkList_ = new QListWidget(this);
    kbkList_->setObjectName(QStringLiteral("kbkList"));
    kbkList_->setMaximumHeight(80);
    // The list stays hidden until refresh has KBK suggestions to show.
    kbkList_->hide();
    statplat_ = line(QStringLiteral("statplat"), 2);
    datand_ = line(QStringLiteral("datand"), 10);
    uip_ = line(QStringLiteral("uip"), 25);
    payeeLs_ = line(QStringLiteral("payee_ls"));
    nalprd_ = taxList(this, QStringLiteral("nalprd"), kNalprd, 10);
    osnplat_ = taxList(this, QStringLiteral("osnplat"), kOsnplat, 2);
    tipnp_ = taxList(this, QStringLiteral("tipnp"), kTipnp, 2);
    tg->addWidget(new QLabel(QStringLiteral("КБК (104)"), this), 0, 0);
    tg->addWidget(kbk_, 0, 1);
    tg->addWidget(kbkList_, 1, 1);
    tg->addWidget(new QLabel(QStringLiteral("Статус (101)"), this), 0, 2);
    tg->addWidget(statplat_, 0, 3);
    tg->addWidget(new QLabel(QStringLiteral("Основание (106)"), this), 2, 0);
    tg->addWidget(osnplat_, 2, 1);
    tg->addWidget(new QLabel(QStringLiteral("Период (107)"), this), 2, 2);
    tg->addWidget(nalprd_, 2, 3);
    tg->addWidget(new QLabel(QStringLiteral("Дата док. (109)"), this), 3, 0);
    tg->addWidget(datand_, 3, 1);
    tg->addWidget(new QLabel(QStringLiteral("Тип (110)"), this), 3, 2);
    tg->addWidget(tipnp_, 3, 3);
    tg->addWidget(new QLabel(QStringLiteral("УИН"), this), 4, 0);
    tg->addWidget(uip_, 4, 1);
    tg->addWidget(new QLabel(QStringLiteral("Л/с получателя"), this), 4, 2);
    tg->addWidget(payeeLs_, 4, 3);
    // KBK and status take only what digitsOnly accepts; in KBK, some keys also steer the
    // suggestion list.
    kbk_->installEventFilter(this);
    statplat_->installEventFilter(this);
    return tax_;
}

// The service's extra fields.
QGroupBox* PaymentWindow::extrasBox()
{
    auto* extras = new QGroupBox(QStringLiteral("Дополнительно"), this);
    extras->setObjectName(QStringLiteral("extraBox"));
    auto* eg = new QGridLayout(extras);
    for (int n = 0; n < 10; ++n) {
        extraLabel_[n] = new QLabel(this);
        extraLabel_[n]->setObjectName(QStringLiteral("lblExp%1").arg(n + 1));
        extra_[n] = line(QStringLiteral("exp%1").arg(n + 1), 255);
        // Extras 1-5 fill columns 0-1 and extras 6-10 fill columns 2-3, five rows each.
        eg->addWidget(extraLabel_[n], n % 5, (n / 5) * 2);
        eg->addWidget(extra_[n], n % 5, (n / 5) * 2 + 1);
    }
    return extras;
}

// The amount, commission, total, tariff, estimate and debt, the employee flag and the purpose.
QGroupBox* PaymentWindow::amountBox()
{
    auto* amounts = new QGroupBox(QStringLiteral("Сумма"), this);
    amounts->setObjectName(QStringLiteral("amountBox"));
    auto* mg = new QGridLayout(amounts);
    sum_ = line(QStringLiteral("sum"));
    abon_ = line(QStringLiteral("abon"));
    commission_ = line(QStringLiteral("kom"));
    // Commission, total, estimate and debt are only shown, never typed.
    commission_->setReadOnly(true);
    total_ = line(QStringLiteral("itog"));
    total_->setReadOnly(true);
    tariff_ = line(QStringLiteral("tarif"));
    estimate_ = line(QStringLiteral("rasch"));
    estimate_->setReadOnly(true);
    debt_ = line(QStringLiteral("dolg"));
    debt_->setReadOnly(true);
    // Amount and fee keys must pass eventFilter's reading rule, and Enter in the amount moves the
    // focus on.
    sum_->installEventFilter(this);
    abon_->installEventFilter(this);
    mg->addWidget(new QLabel(QStringLiteral("Сумма"), this), 0, 0);
    mg->addWidget(sum_, 0, 1);
    mg->addWidget(new QLabel(QStringLiteral("Абон. плата"), this), 0, 2);
    mg->addWidget(abon_, 0, 3);
    mg->addWidget(new QLabel(QStringLiteral("Комиссия"), this), 1, 0);
    mg->addWidget(commission_, 1, 1);
    mg->addWidget(new QLabel(QStringLiteral("Итого"), this), 1, 2);
    mg->addWidget(total_, 1, 3);
    tariffLabel_ = new QLabel(QStringLiteral("Тариф"), this);
    estimateLabel_ = new QLabel(QStringLiteral("Расчет"), this);
    debtLabel_ = new QLabel(QStringLiteral("Долг"), this);
    mg->addWidget(tariffLabel_, 2, 0);
    mg->addWidget(tariff_, 2, 1);
    mg->addWidget(debtLabel_, 2, 2);
    mg->addWidget(debt_, 2, 3);
    mg->addWidget(estimateLabel_, 3, 0);
    mg->addWidget(estimate_, 3, 1);
    // the cost of a new reading, offered beside the amount; a click takes it as the amount
    estimateOffer_ = new QPushButton(this);
    estimateOffer_->setObjectName(QStringLiteral("btnEstimate"));
    // refresh shows the button only when the form offers an estimate text.
    estimateOffer_->setVisible(false);
    mg->addWidget(estimateOffer_, 0, 4);
    employee_ = new QCheckBox(QStringLiteral("Является сотрудником банка"), this);
    employee_->setObjectName(QStringLiteral("sotr"));
    mg->addWidget(employee_, 3, 2, 1, 2);
    purpose_ = line(QStringLiteral("naznach"), 210);
    mg->addWidget(new QLabel(QStringLiteral("Назначение"), this), 4, 0);
    mg->addWidget(purpose_, 4, 1, 1, 3);
    return amounts;
}

QHBoxLayout* PaymentWindow::buttonRow()
{
    auto* buttons = new QHBoxLayout;
    ident_ = new QPushButton(QStringLiteral("Идентификация клиента"), this);
    ident_->setObjectName(QStringLiteral("btnIdent"));
    cancel_ = new QPushButton(QStringLiteral("<-- Отмена"), this);
    cancel_->setObjectName(QStringLiteral("btnCancel"));
    series_ = new QPushButton(QStringLiteral("Серия  >>"), this);
    series_->setObjectName(QStringLiteral("btnSeries"));
    ok_ = new QPushButton(QStringLiteral("OK -->"), this);
    ok_->setObjectName(QStringLiteral("btnOk"));
    // With auto-default off, Enter in a field does not press one of the dialog's buttons.
    ok_->setAutoDefault(false);
    for (QPushButton* b : {ident_, cancel_, series_})
        b->setAutoDefault(false);
    buttons->addWidget(ident_);
    // while the provider is asked: "Ждите ..." and a busy gauge here, in the window the cashier sees
    waitLabel_ = new QLabel(QStringLiteral("Ждите ..."), this);
    waitLabel_->setObjectName(QStringLiteral("wait"));
    waitGauge_ = new QProgressBar(this);
    waitGauge_->setObjectName(QStringLiteral("waitGauge"));
    // A range of 0 to 0 turns the bar into a busy indicator without progress.
    waitGauge_->setRange(0, 0);
    waitGauge_->setMaximumWidth(120);
    waitLabel_->setVisible(false);
    waitGauge_->setVisible(false);
    buttons->addWidget(waitLabel_);
    buttons->addWidget(waitGauge_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(series_);
    buttons->addWidget(ok_);
    return buttons;
}

// Runs one logic step. A DbError is logged and shown instead of leaving the handler; other
// exceptions pass through. refresh follows either way, so the widgets show the state the logic
// reached, even after a failure half-way.
void PaymentWindow::run(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DbError& e) {
        logic_.log().writelog(QStringLiteral("Ошибка: ") + e.message());
        dialogs_.message(e.message(), QString(), UserDialogs::Icon::Error);
    }
    refresh();
}

void PaymentWindow::connectControls()
{
    // activated fires only on the cashier's choice, not on the index that refresh sets, so a
    // rebuild never calls back into the logic.
    connect(groups_, &QComboBox::activated, this,
            [this](int i) { run([&] { logic_.chooseGroup(groups_->itemData(i).toString()); }); });
    connect(subgroups_, &QComboBox::activated, this,
            [this](int i) { run([&] { logic_.chooseSubgroup(subgroups_->itemData(i).toString()); }); });
    connect(services_, &QComboBox::activated, this,
            [this](int i) { run([&] { logic_.chooseService(services_->itemData(i).toString()); }); });
    connect(payees_, &QComboBox::activated, this,
            [this](int i) { run([&] { logic_.choosePayee(payees_->itemData(i).toString()); }); });
    connect(find_, &QPushButton::clicked, this, [this] { findService(); });
    // The "+" button asks the logic to add a payee; its visibility and enabled state come from the
    // form.
    connect(plus_, &QPushButton::clicked, this, [this] { run([&] { logic_.addPayee(); }); });
    connect(btnReg_, &QPushButton::clicked, this, [this] { pickLevel(PaymentParameters::Level::Region); });
    connect(btnGor_, &QPushButton::clicked, this, [this] { pickLevel(PaymentParameters::Level::City); });
    connect(btnRai_, &QPushButton::clicked, this, [this] { pickLevel(PaymentParameters::Level::District); });
    connect(btnNas_, &QPushButton::clicked, this, [this] { pickLevel(PaymentParameters::Level::Locality); });
    connect(btnUli_, &QPushButton::clicked, this, [this] { pickLevel(PaymentParameters::Level::Street); });

    // plain fields: the record follows the text; the purpose follows the payment's own fields
    const std::pair<QLineEdit*, PlainField> plain[] = {
        {ls_, PlainField::Ls},         {phone_, PlainField::Phone}, {barcdNum_, PlainField::BarcdNum},
        {mes_, PlainField::Mes},       {fio_, PlainField::Fio},     {dom_, PlainField::Dom},
        {korp_, PlainField::Korp},     {bld_, PlainField::Bld},     {kv_, PlainField::Kv},
        {inn_, PlainField::Inn},       {oktmo_, PlainField::Oktmo}, {statplat_, PlainField::Statplat},
        {datand_, PlainField::Datand}, {uip_, PlainField::Uip},     {payeeLs_, PlainField::PayeeLs},
        {purpose_, PlainField::Purpose}};
    // field is copied to f because a structured binding cannot be captured by a lambda in C++17.
    for (const auto& [edit, field] : plain) {
        const PlainField f = field;
        // textEdited fires only on typing, not on refresh's setText, so the refresh that run calls
        // cannot loop back.
        connect(edit, &QLineEdit::textEdited, this, [this, f](const QString& t) { run([&] { logic_.editText(f, t); }); });
    }
    const std::pair<QComboBox*, PlainField> lists[] = {
        {nalprd_, PlainField::Nalprd}, {osnplat_, PlainField::Osnplat}, {tipnp_, PlainField::Tipnp}};
    for (const auto& [box, field] : lists) {
        const PlainField f = field;
        // currentTextChanged fires on any change, typed or set, which is why showEditable blocks
        // it. The call goes without run, so no refresh and no DbError handling follow.
        connect(box, &QComboBox::currentTextChanged, this, [this, f](const QString& t) { logic_.editText(f, t); });
    }

    for (int n = 0; n < 10; ++n) {
        connect(pok_[n], &QLineEdit::textEdited, this, [this, n](const QString& t) {
            run([&] { logic_.editReading(n, t); });
            // run's refresh may rewrite the text, so the cursor goes back to its end and typing
            // goes on after the last character.
            pok_[n]->setCursorPosition(pok_[n]->text().size());
        });
        connect(pok_[n], &QLineEdit::editingFinished, this, [this, n] { run([&] { logic_.leaveReading(n); }); });
        // An extra field's text goes in without a refresh; leaving the field calls
        // leaveAmountField, as leaving the amount does.
        connect(extra_[n], &QLineEdit::textEdited, this, [this, n](const QString& t) { logic_.editExtra(n, t); });
        connect(extra_[n], &QLineEdit::editingFinished, this, [this] { run([&] { logic_.leaveAmountField(); }); });
    }
    // No run and no refresh here: the logic takes the typed text, the field then shows the logic's
    // sum text, and the cursor is put back where it was.
    connect(sum_, &QLineEdit::textEdited, this, [this](const QString& t) {
        logic_.editAmount(t);
        const int pos = sum_->cursorPosition();
        sum_->setText(logic_.form().sum.text);
        sum_->setCursorPosition(pos);
    });
    // The fee field works the same way as the amount field.
    connect(abon_, &QLineEdit::textEdited, this, [this](const QString& t) {
        logic_.editFee(t);
        const int pos = abon_->cursorPosition();
        abon_->setText(logic_.form().abon.text);
        abon_->setCursorPosition(pos);
    });
    // Leaving amount or fee calls leaveAmountField inside run, so refresh shows whatever it
    // changed.
    connect(sum_, &QLineEdit::editingFinished, this, [this] { run([&] { logic_.leaveAmountField(); }); });
    connect(abon_, &QLineEdit::editingFinished, this, [this] { run([&] { logic_.leaveAmountField(); }); });
    connect(estimateOffer_, &QPushButton::clicked, this, [this] { run([&] { logic_.takeEstimate(); }); });
    // The tariff follows typing without a refresh, and refresh leaves the tariff field alone while
    // it has the focus.
    connect(tariff_, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.editTariff(t); });
    connect(tariff_, &QLineEdit::editingFinished, this, [this] { run([&] { logic_.leaveTariff(); }); });
    connect(kbk_, &QLineEdit::textEdited, this, [this](const QString& t) { run([&] { logic_.editKbk(t); }); });
    // Leaving the KBK field hides the suggestions in the logic and in the list at once, without
    // waiting for a refresh.
    connect(kbk_, &QLineEdit::editingFinished, this, [this] {
        logic_.hideKbkSuggestions();
        kbkList_->hide();
    });
    // clicked carries the new checked state; refresh then sets the box from the form again.
    connect(employee_, &QCheckBox::clicked, this, [this](bool on) { run([&] { logic_.setEmployee(on); }); });

    // waiting(true) disables OK, Series and Check and paints the busy signs before the call, and
    // waiting(false) refreshes. The dialog is accepted only when ok returns true.
    connect(ok_, &QPushButton::clicked, this, [this] {
        bool close = false;
        waiting(true);
        run([&] { close = logic_.ok(); });
        waiting(false);
        if (close)
            accept();
    });
    connect(series_, &QPushButton::clicked, this, [this] {
        bool close = false;
        waiting(true);
        run([&] { close = logic_.series(); });
        waiting(false);
        if (close)
            accept();
    });
    // Cancel closes the dialog with Rejected without calling the logic.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Check has no result: the window stays open and shows the check status that refresh brings.
    connect(check_, &QPushButton::clicked, this, [this] {
        waiting(true);
        run([&] { logic_.check(); });
        waiting(false);
    });
    connect(ident_, &QPushButton::clicked, this, [this] { run([&] { logic_.identifyClient(); }); });
    connect(scan_, &QPushButton::clicked, this, [this] { run([&] { logic_.scanBarcode(); }); });
}

void PaymentWindow::pickLevel(PaymentParameters::Level level)
{
    // A row is passed to the logic only when picker returns one.
    if (!picker)
        return;
    const auto row = picker(logic_.levelSql(level), logic_.levelParams(level));
    if (row)
        run([&] { logic_.applyLevel(level, *row); });
}

void PaymentWindow::findService()
{
    if (!picker)
        return;
    // The service search takes no parameters; a picked row goes to applyServiceSearch.
    const auto row = picker(PaymentParameters::serviceSearchSql(), {});
    if (row)
        run([&] { logic_.applyServiceSearch(*row); });
}

void PaymentWindow::showLogo(const QByteArray& bytes)
{
    // Empty logo bytes clear the picture. Bytes that do not load as an image are logged with the
    // service code and clear it too.
    if (bytes.isEmpty()) {
        logo_->clear();
        return;
    }
    QPixmap pix;
    if (!pix.loadFromData(bytes)) {
        logic_.log().writelog(QStringLiteral("Ошибка загрузки логотипа поставщика ") + logic_.edit().KOD_SRV);
        logo_->clear();
        return;
    }
    logo_->setPixmap(pix);
}

void PaymentWindow::refresh()
{
    // Writes the whole form into the widgets. It runs after every logic step and after each busy
    // spell, so each widget must take its value from f.
    const PaymentForm& f = logic_.form();
    for (auto [w, lf] : {std::pair{reg_, &f.reg}, {gor_, &f.gor}, {rai_, &f.rai}, {nas_, &f.nas}, {uli_, &f.uli},
                         {fio_, &f.fio}, {dom_, &f.dom}, {korp_, &f.korp}, {bld_, &f.bld}, {kv_, &f.kv},
                         {inn_, &f.inn}, {oktmo_, &f.oktmo}, {ls_, &f.ls}, {phone_, &f.phone},
                         {barcdNum_, &f.barcdNum}, {mes_, &f.mes}, {sum_, &f.sum}, {abon_, &f.abon},
                         {commission_, &f.commission}, {total_, &f.total}, {kbk_, &f.kbk}, {statplat_, &f.statplat},
                         {datand_, &f.datand}, {uip_, &f.uip}, {payeeLs_, &f.payeeLs}, {purpose_, &f.purpose}}) {
        showField(w, *lf);
    }
    // showField sets read-only from the form; these fields are then forced read-only, whatever the
    // form says.
    for (QLineEdit* w : {reg_, gor_, rai_, nas_, uli_, commission_, total_})
        w->setReadOnly(true);
    for (QPushButton* b : {btnReg_, btnGor_, btnRai_, btnNas_, btnUli_})
        b->setEnabled(f.addressEnabled);
    showField(groups_, f.groups);
    showField(subgroups_, f.subgroups);
    showField(services_, f.services);
    showField(payees_, f.payees);
    find_->setEnabled(f.findEnabled);
    plus_->setVisible(f.plusVisible);
    plus_->setEnabled(f.plusEnabled);
    details_->setPlainText(f.details);
    showLogo(f.logo);

    standard_->setVisible(f.standardPanel);
    tax_->setVisible(f.taxPanel);
    lsLabel_->setText(f.ls.label);
    importDate_->setText(f.importDate);
    // The import date line takes no space when it is empty.
    importDate_->setVisible(!f.importDate.isEmpty());
    check_->setVisible(f.checkVisible);
    checkStatus_->setVisible(f.checkVisible);
    checkStatus_->setText(f.checkStatus);
    scan_->setVisible(f.scanVisible);
    for (int n = 0; n < 10; ++n) {
        showField(sch_[n], f.sch[n]);
        sch_[n]->setReadOnly(true);
        showField(pok_[n], f.pok[n]);
        schLabel_[n]->setText(f.sch[n].label);
        schLabel_[n]->setToolTip(f.sch[n].hint);
        schLabel_[n]->setVisible(f.sch[n].visible);
        showField(extra_[n], f.extra[n]);
        extraLabel_[n]->setText(f.extra[n].label);
        extraLabel_[n]->setVisible(f.extra[n].visible);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{tariff_, estimate_, debt_, tariffLabel_, estimateLabel_, debtLabel_})
        w->setVisible(f.meterVisible);
    // The tariff is not overwritten while it has the focus, so the text being typed stays.
    if (tariff_->text() != f.tariff.text && !tariff_->hasFocus())
        tariff_->setText(f.tariff.text);
    estimate_->setText(f.estimate.text);
    debt_->setText(f.debt.text);
    estimateOffer_->setText(f.estimateOffer);
    estimateOffer_->setVisible(!f.estimateOffer.isEmpty());

    showEditable(nalprd_, f.nalprd);
    showEditable(osnplat_, f.osnplat);
    showEditable(tipnp_, f.tipnp);
    kbk_->setToolTip(f.kbk.hint);
    {
        // The list is rebuilt without signals. The first suggestion is preselected, so Up, Down
        // and Enter in eventFilter start from it.
        const QSignalBlocker block(kbkList_);
        kbkList_->clear();
        kbkList_->addItems(f.kbkSuggestions);
        if (!f.kbkSuggestions.isEmpty())
            kbkList_->setCurrentRow(0);
        kbkList_->setVisible(!f.kbkSuggestions.isEmpty());
    }

    employee_->setVisible(f.employeeVisible);
    employee_->setChecked(f.employeeChecked);
    series_->setVisible(f.seriesVisible);
    // OK stays disabled during a busy spell even when the form allows it.
    ok_->setEnabled(f.okEnabled && !waiting_);
}

// Only connections from child objects to this window are cut.
PaymentWindow::~PaymentWindow()
{
    // the dialog hides while it is destroyed and a field losing the focus ends its editing: the window's own
    // handlers must not run any more by then
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// Loads the opening into the logic; a DbError is logged, shown and makes the result false. refresh
// runs either way, and the focus goes to the first reading when the form asks for it.
bool PaymentWindow::prepare(const PaymentOpening& opening)
{
    bool ok = true;
    try {
        logic_.load(opening);
    } catch (const DbError& e) {
        logic_.log().writelog(QStringLiteral("Ошибка: ") + e.message());
        dialogs_.message(e.message(), QString(), UserDialogs::Icon::Error);
        ok = false;
    }
    refresh();
    if (logic_.form().focusFirstReading)
        pok_[0]->setFocus();
    return ok;
}

// Sets the busy state that refresh reads for OK. Turning it on processes pending events except
// user input, so the gauge paints before the blocking call and the cashier's clicks are not taken.
// Turning it off enables the three buttons and refreshes, where OK takes the form's okEnabled
// again.
void PaymentWindow::waiting(bool on)
{
    waiting_ = on;
    for (QPushButton* b : {ok_, series_, check_})
        b->setEnabled(!on);
    waitLabel_->setVisible(on);
    waitGauge_->setVisible(on);
    if (on)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    else
        refresh();
}

int PaymentWindow::showFor(const PaymentOpening& opening)
{
    // A failed load returns Rejected without showing the dialog.
    if (!prepare(opening))
        return QDialog::Rejected;
    return exec();
}

bool PaymentWindow::eventFilter(QObject* o, QEvent* e)
{
    // Only key presses are filtered, and returning true swallows the key. Non-printable keys such
    // as Backspace reach the field, except those handled below.
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const QString typed = k->text();
    const QChar c = typed.isEmpty() ? QChar() : typed.at(0);
    const bool printable = !typed.isEmpty() && c.isPrint();

    if (o == kbk_) {
        if (kbkList_->isVisible() && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
            // Moves the selection one row, kept within the list: Up on row 0 stays on row 0, and
            // Down on the last row stays there.
            const int row = qBound(0, kbkList_->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1), kbkList_->count() - 1);
            kbkList_->setCurrentRow(row);
            return true;
        }
        if (kbkList_->isVisible() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            // setText does not emit textEdited, so editKbk is called here for the chosen code.
            if (auto* item = kbkList_->currentItem()) {
                kbk_->setText(item->text());
                run([&] { logic_.editKbk(item->text()); });
            }
            return true;
        }
        // Any other printable key passes only if digitsOnly accepts it.
        return printable && !PaymentParameters::digitsOnly(c);
    }
    if (o == oktmo_ || o == statplat_)
        return printable && !PaymentParameters::digitsOnly(c);
    // Account keys are checked against the service's LSSYMB.
    if (o == ls_)
        return printable && !PaymentParameters::accountAccepts(c, logic_.settings().LSSYMB);
    // Enter in the amount moves the focus to the account when it can take input, and otherwise to
    // the fee.
    if (o == sum_ && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
        if (ls_->isEnabled() && ls_->isVisible())
            ls_->setFocus();
        else
            abon_->setFocus();
        return true;
    }
    // The readings, and below them amount and fee, share readingAccepts as their key rule.
    for (QLineEdit* w : pok_)
        if (o == w)
            return printable && !PaymentParameters::readingAccepts(c);
    if (o == sum_ || o == abon_)
        return printable && !PaymentParameters::readingAccepts(c);
    return QDialog::eventFilter(o, e);
}

bool open_payment_parameters(PaymentParameters& logic, UserDialogs& dialogs, const PaymentOpening& opening,
                             QWidget* parent)
{
    // The window lives only for this call; true means it closed with Accepted, through OK or
    // Series.
    PaymentWindow w(logic, dialogs, parent);
    return w.showFor(opening) == QDialog::Accepted;
}

} // namespace kvp::payment
