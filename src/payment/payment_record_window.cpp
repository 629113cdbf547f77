/*
 * Shows one stored payment in a dialog, lets the cashier change it through PaymentCorrection, and
 * offers receipt reprint, the transfer order, the payment document and client data. The
 * constructor lays out the fields and connects the buttons. load() reads a PaymentRecord, fills
 * every control and applies the RecordAccess rights. edited() builds the changed record from the
 * loaded one plus the controls. The button handlers hand loaded_ (and for saving the edited copy)
 * to correction_, so they act on whatever load() last filled; changed_ records that a save or
 * reprint succeeded before the dialog was accepted.
 */
#include "payment/payment_record_window.h"
#include "base/working_state.h"
#include "check/payment_history.h"
#include "db/database.h"
#include "db/db_error.h"
#include "payment/payment_parameters_actions.h"
#include "util/user_dialogs.h"
#include "widgets/scroll_body.h"
#include "widgets/value_picker.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "payment/namespaces.h"

namespace kvp::payment {

// Every line edit gets this dialog as its event filter, so Ctrl+Enter and Escape work from any
// field; a maxLength of zero or less leaves Qt's default limit.
QLineEdit* Form12::field(QWidget* parent, const QString& name, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->installEventFilter(this);
    return e;
}

Form12::Form12(PaymentCorrection& correction, WorkingState& ws, Database& db, UserDialogs& dialogs,
               ClientIdentification* identification, QWidget* parent)
    : QDialog(parent), correction_(correction), ws_(ws), db_(db), dialogs_(dialogs), identification_(identification)
{
    setObjectName(QStringLiteral("Form12"));
    resize(860, 680);
    auto* outer = new QVBoxLayout(this);
    // the fields scroll on a small screen; the receipt text and the buttons stay in view
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("recordBody"));
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new widgets::ScrollBody(body, 320, this), 1);

    auto* left = new QFormLayout;
    columns->addLayout(left, 1);
    // Small fixed-width "..." buttons beside the payer and service fields; their clicks are
    // connected at the end of the constructor.
    auto picker = [this](const QString& name) {
        auto* b = new QPushButton(QStringLiteral("..."), this);
        b->setObjectName(name);
        b->setFixedWidth(28);
        return b;
    };
    auto* payer = new QHBoxLayout;
    payer->addWidget(fio_ = field(this, QStringLiteral("edFio"), 50));
    payer->addWidget(pickPayer_ = picker(QStringLiteral("btnPickPayer")));
    left->addRow(QStringLiteral("Плательщик"), payer);
    auto* srv = new QHBoxLayout;
    srv->addWidget(service_ = field(this, QStringLiteral("edService")));
    // The service name is only set by pickService(), which also keeps kod_srv_ in step with it.
    service_->setReadOnly(true);
    srv->addWidget(pickService_ = picker(QStringLiteral("btnPickService")));
    left->addRow(QStringLiteral("Поставщик"), srv);
    left->addRow(QStringLiteral("Сумма"), sum_ = field(this, QStringLiteral("edSum")));
    auto* com = new QHBoxLayout;
    com->addWidget(commission_ = field(this, QStringLiteral("edCommission")));
    internal_ = new QLabel(QStringLiteral("(внутренняя)"), this);
    internal_->setObjectName(QStringLiteral("lblInternal"));
    com->addWidget(internal_);
    left->addRow(QStringLiteral("Комиссия"), com);
    left->addRow(QStringLiteral("Дата"), date_ = field(this, QStringLiteral("edDate")));
    left->addRow(QStringLiteral("Время"), time_ = field(this, QStringLiteral("edTime")));
    left->addRow(QStringLiteral("Кассир"), oper_ = field(this, QStringLiteral("edOper")));
    // These five are display-only; load() leaves them out again when it applies the save right to
    // the other line edits.
    for (QLineEdit* e : {sum_, commission_, date_, time_, oper_})
        e->setReadOnly(true);
    left->addRow(QStringLiteral("Адрес"), adr_ = field(this, QStringLiteral("edAdr"), 100));
    auto* exp = new QHBoxLayout;
    exp->addWidget(expDate_ = field(this, QStringLiteral("edExpDate"), 10));
    actualExport_ = new QLabel(this);
    actualExport_->setObjectName(QStringLiteral("lblActualExport"));
    exp->addWidget(actualExport_);
    left->addRow(QStringLiteral("План выгр."), exp);
    exported_ = new QCheckBox(QStringLiteral("Платеж выгружен в БИС, п/п №"), this);
    exported_->setObjectName(QStringLiteral("chkExported"));
    left->addRow(exported_);
    left->addRow(QStringLiteral("Комментарий"), comment_ = field(this, QStringLiteral("edComment"), 12));
    podr_ = new QComboBox(this);
    podr_->setObjectName(QStringLiteral("cbPodr"));
    left->addRow(QStringLiteral("Подразделение"), podr_);
    left->addRow(QStringLiteral("Лицевой счет"), abNom_ = field(this, QStringLiteral("edAbNom"), 50));
    left->addRow(QStringLiteral("Телефон"), phone_ = field(this, QStringLiteral("edPhone"), 50));
    left->addRow(QStringLiteral("Период"), mes_ = field(this, QStringLiteral("edMes"), 50));
    left->addRow(QStringLiteral("Номер штрихкода"), barcdNum_ = field(this, QStringLiteral("edBarcdNum"), 50));

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    auto* meters = new QGroupBox(QStringLiteral("Показания счетчиков и доп. поля"), this);
    auto* mg = new QFormLayout(meters);
    // Ten counter fields and five extra fields, the same counts load() and edited() loop over.
    for (int i = 0; i < 10; ++i)
        mg->addRow(QStringLiteral("Счетчик %1").arg(i + 1), counters_[i] = field(meters, QStringLiteral("edCntr%1").arg(i + 1), 18));
    for (int i = 0; i < 5; ++i)
        mg->addRow(QStringLiteral("Доп. поле %1").arg(i + 1), extra_[i] = field(meters, QStringLiteral("edExp%1").arg(i + 1)));
    right->addWidget(meters);
    auto* pp = new QGroupBox(QStringLiteral("Бюджетные реквизиты"), this);
    auto* pf = new QFormLayout(pp);
    pf->addRow(QStringLiteral("Налоговый период (107)"), nalprd_ = field(pp, QStringLiteral("edNalprd"), 10));
    pf->addRow(QStringLiteral("Статус (101)"), statplat_ = field(pp, QStringLiteral("edStatplat"), 2));
    pf->addRow(QStringLiteral("Основание (106)"), osnplat_ = field(pp, QStringLiteral("edOsnplat"), 2));
    pf->addRow(QStringLiteral("Дата документа (109)"), datand_ = field(pp, QStringLiteral("edDatand"), 10));
    pf->addRow(QStringLiteral("ИНН"), inn_ = field(pp, QStringLiteral("edInn"), 12));
    pf->addRow(QStringLiteral("Тип платежа (110)"), tipnp_ = field(pp, QStringLiteral("edTipnp"), 2));
    pf->addRow(QStringLiteral("КБК (104)"), kbk_ = field(pp, QStringLiteral("edKbk"), 20));
    pf->addRow(QStringLiteral("ОКТМО"), okato_ = field(pp, QStringLiteral("edOkato"), 11));
    pf->addRow(QStringLiteral("Назначение (120)"), nPlat_ = field(pp, QStringLiteral("edNplat")));
    pf->addRow(QStringLiteral("№ п/п"), nomPp_ = field(pp, QStringLiteral("edNomPp"), 12));
    // The payment order number is display-only and is also left out of the rights loop in load().
    nomPp_->setReadOnly(true);
    pf->addRow(QStringLiteral("Лиц. счет"), ls_ = field(pp, QStringLiteral("edLs")));
    pf->addRow(QStringLiteral("УИП"), uip_ = field(pp, QStringLiteral("edUip")));
    payee_ = new QComboBox(pp);
    payee_->setObjectName(QStringLiteral("cbPayee"));
    pf->addRow(QStringLiteral("Получатель платежа"), payee_);
    right->addWidget(pp);

    outer->addWidget(new QLabel(QStringLiteral("Чек:"), this));
    receipt_ = new QPlainTextEdit(this);
    receipt_->setObjectName(QStringLiteral("memReceipt"));
    receipt_->setMaximumHeight(140);
    // The receipt memo gets the filter too, so Ctrl+Enter saves from it; the history memo does
    // not.
    receipt_->installEventFilter(this);
    outer->addWidget(receipt_);

    outer->addWidget(new QLabel(QStringLiteral("История платежа:"), this));
    history_ = new QPlainTextEdit(this);
    history_->setObjectName(QStringLiteral("memHistory"));
    history_->setReadOnly(true);
    history_->setLineWrapMode(QPlainTextEdit::NoWrap);
    history_->setMaximumHeight(120);
    outer->addWidget(history_);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // Without auto-default, Enter in a field presses no button; saving by keyboard goes only
        // through the filter's Ctrl+Enter.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    save_ = button(QStringLiteral("btnSave"), QStringLiteral("Сохранить"));
    reprint_ = button(QStringLiteral("btnReprint"), QStringLiteral("Печать чека"));
    reprintReason_ = new QLabel(this);
    reprintReason_->setObjectName(QStringLiteral("lblReprintReason"));
    reprintReason_->setWordWrap(true);
    // Stays hidden until load() finds printing refused and shows the refusal text here.
    reprintReason_->hide();
    order_ = button(QStringLiteral("btnOrder"), QStringLiteral("Распоряжение"));
    pd_ = button(QStringLiteral("btnPd"), QStringLiteral("Печать ПД"));
    client_ = button(QStringLiteral("btnClient"), QStringLiteral("Данные клиента"));
    buttons->addStretch();
    close_ = button(QStringLiteral("btnClose"), QStringLiteral("Закрыть"));
    outer->addWidget(reprintReason_);
    outer->addLayout(buttons);

    connect(save_, &QPushButton::clicked, this, &Form12::save);
    connect(reprint_, &QPushButton::clicked, this, &Form12::reprint);
    connect(order_, &QPushButton::clicked, this, &Form12::transferOrder);
    connect(pd_, &QPushButton::clicked, this, &Form12::paymentDocument);
    connect(client_, &QPushButton::clicked, this, &Form12::clientData);
    connect(pickPayer_, &QPushButton::clicked, this, &Form12::pickPayer);
    connect(pickService_, &QPushButton::clicked, this, &Form12::pickService);
    // Closing rejects the dialog; changed_ keeps whatever a save or reprint set.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

// The list starts with a blank entry carrying empty data, then the payees of kod_srv_; findData
// gives -1 for a key not in the list, and std::max turns that into the blank entry.
void Form12::fillPayees(const QString& kod_org)
{
    payee_->clear();
    payee_->addItem(QString(), QString());
    for (const auto& p : PaymentRecord::payeesOf(db_, kod_srv_))
        payee_->addItem(p.name, p.kod_org);
    payee_->setCurrentIndex(std::max(0, payee_->findData(kod_org)));
}

// Returns false, with no control touched, when the uid has no record; the main transaction is
// committed as soon as the record is read.
bool Form12::load(const QString& uid, const RecordAccess& access)
{
    loaded_ = PaymentRecord::load(db_, uid);
    db_.main().commit();
    if (!loaded_.found)
        return false;
    const PaymentRecord& r = loaded_;
    setWindowTitle(r.uid);
    clnt_id_ = r.clnt_id;
    kod_srv_ = r.kod_srv;
    fio_->setText(r.fio);
    service_->setText(r.service_name);
    sum_->setText(r.sum.toString());
    commission_->setText(r.commission.toString());
    internal_->setVisible(r.internal_commission);
    date_->setText(r.dat);
    time_->setText(r.tim);
    oper_->setText(r.oper);
    adr_->setText(r.adr);
    expDate_->setText(r.exp_date);
    // The actual export text is shown only once the export date can no longer be edited.
    actualExport_->setText(r.actualExportText());
    actualExport_->setVisible(!r.exportDateEditable());
    exported_->setChecked(r.exported);
    comment_->setText(r.pmnt_cm);
    podr_->clear();
    podr_->addItems(r.departments);
    podr_->setCurrentText(r.podr);
    abNom_->setText(r.ab_nom);
    phone_->setText(r.phone);
    mes_->setText(r.mes);
    barcdNum_->setText(r.barcd_num);
    for (int i = 0; i < 10; ++i)
        counters_[i]->setText(r.counters.value(i));
    for (int i = 0; i < 5; ++i)
        extra_[i]->setText(r.extra.value(i));
    // Pairs each budget field with its record member so one loop fills all twelve.
    const std::pair<QLineEdit*, const QString*> pp[] = {
        {nalprd_, &r.nalprd}, {statplat_, &r.statplat}, {osnplat_, &r.osnplat}, {datand_, &r.datand},
        {inn_, &r.inn},       {tipnp_, &r.tipnp},       {kbk_, &r.kbk},         {okato_, &r.okato},
        {nPlat_, &r.n_plat},  {nomPp_, &r.nom_pp},      {ls_, &r.ls},           {uip_, &r.uip}};
    for (const auto& [edit, value] : pp)
        edit->setText(*value);
    fillPayees(r.kod_org);
    receipt_->setPlainText(r.receipt_text);
    // A database error while reading the history does not fail the load; the memo shows the error
    // text instead.
    try {
        history_->setPlainText(check::PaymentHistory::text(r.uid, check::PaymentHistory(db_).events(r.uid)));
    } catch (const DbError& e) {
        history_->setPlainText(QStringLiteral("История платежа недоступна: ") + e.userText());
    }

    // what the cashier may change: nothing without "Сохранить"; the export date only until exported
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e != service_ && e != sum_ && e != commission_ && e != date_ && e != time_ && e != oper_ && e != nomPp_)
            e->setReadOnly(!access.save);
    // The export date needs both the save right and a record that still allows the date to be
    // edited.
    expDate_->setReadOnly(!access.save || !r.exportDateEditable());
    // The exported box is enabled only on a record already marked exported, so with the save right
    // it can be cleared there but never set on a record that was not exported.
    exported_->setEnabled(access.save && r.exported);
    receipt_->setReadOnly(!access.save);
    for (QWidget* w : std::initializer_list<QWidget*>{podr_, payee_, pickPayer_, pickService_})
        w->setEnabled(access.save);
    save_->setEnabled(access.save);
    reprint_->setEnabled(access.print);
    reprintReason_->setText(access.printRefusal);
    // The refusal reason appears exactly when the reprint button is disabled.
    reprintReason_->setVisible(!access.print);
    pd_->setVisible(r.paymentDocumentVisible());
    // Whether client data is offered depends on the record and on the working state's id_sum.
    client_->setVisible(r.clientDataVisible(ws_.id_sum));
    fio_->setFocus();
    return true;
}

// Starts from a copy of loaded_, so members without an editable control (uid, sum, commission,
// date, time, cashier, order number) pass through unchanged; clnt_id_ and kod_srv_ come from the
// members the pickers and clientData() set, not from the shown texts.
PaymentRecord Form12::edited() const
{
    PaymentRecord e = loaded_;
    e.fio = fio_->text();
    e.clnt_id = clnt_id_;
    e.kod_srv = kod_srv_;
    e.service_name = service_->text();
    e.adr = adr_->text();
    e.exp_date = expDate_->text();
    e.exported = exported_->isChecked();
    e.pmnt_cm = comment_->text();
    e.podr = podr_->currentText();
    e.ab_nom = abNom_->text();
    e.phone = phone_->text();
    e.mes = mes_->text();
    e.barcd_num = barcdNum_->text();
    for (int i = 0; i < 10; ++i)
        e.counters[i] = counters_[i]->text();
    for (int i = 0; i < 5; ++i)
        e.extra[i] = extra_[i]->text();
    e.nalprd = nalprd_->text();
    e.statplat = statplat_->text();
    e.osnplat = osnplat_->text();
    e.datand = datand_->text();
    e.inn = inn_->text();
    e.tipnp = tipnp_->text();
    e.kbk = kbk_->text();
    e.okato = okato_->text();
    e.n_plat = nPlat_->text();
    e.ls = ls_->text();
    e.uip = uip_->text();
    // The blank payee entry gives an empty KOD_ORG.
    e.kod_org = payee_->currentData().toString();
    e.receipt_text = receipt_->toPlainText();
    return e;
}

// The filter calls save() on Ctrl+Enter even when the button is disabled, so the check is repeated
// here; on a failed save the dialog stays open with the cashier's edits.
void Form12::save()
{
    if (!save_->isEnabled())
        return;
    if (correction_.save(loaded_, edited())) {
        changed_ = true;
        accept();
    }
}

void Form12::reprint()
{
    if (!reprint_->isEnabled())
        return;
    // Only a Printed result marks the record changed and closes the dialog; any other result
    // leaves it open.
    if (correction_.reprint(loaded_.uid, loaded_.fr_uid) == PaymentCorrection::Reprint::Printed) {
        changed_ = true;
        accept();
    }
}

void Form12::transferOrder() { correction_.printTransferOrder(loaded_.uid, loaded_.internal_commission); }

void Form12::paymentDocument()
{
    // A printed payment document closes the dialog without setting changed_.
    if (correction_.printPaymentDocument(loaded_.uid, loaded_.fr_uid))
        accept();
}

void Form12::clientData()
{
    // With no identification step, clientData() shows the not-available message.
    if (!identification_) {
        dialogs_.message(QStringLiteral("Функция недоступна в этой версии программы."));
        return;
    }
    // correction_ decides which client id to identify; an empty id means nothing is shown.
    const QString id = correction_.clientIdForIdentification(clnt_id_);
    if (id.isEmpty())
        return;
    IdentificationRequest request;
    request.CLNT_ID = id;
    request.UID = loaded_.uid;
    const QString ended = identification_->identify(request);
    // An empty result from the identification window keeps the id it was opened with.
    clnt_id_ = ended.isEmpty() ? id : ended;
}

void Form12::pickPayer()
{
    try {
        // The picker filters IDNTF by FIO prefix, ignoring case; a chosen row needs at least the
        // id and the name.
        const auto row = Form37::pick(db_.main(), dialogs_,
                                      QStringLiteral("SELECT CLNT_ID,FIO,DOC_NOM FROM IDNTF WHERE upper(FIO) STARTING WITH "
                                                     "upper(:FLT) ORDER BY FIO"),
                                      this);
        if (row && row->size() >= 2) {
            clnt_id_ = row->value(0);
            // The name is cut to 50 characters, the payer field's maximum length.
            fio_->setText(row->value(1).left(50));
        }
    } catch (const DbError& e) {
        // On a database error the main transaction is rolled back and the error text is shown; the
        // fields keep their values.
        db_.main().rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
    }
}

void Form12::pickService()
{
    try {
        const auto row = Form37::pick(db_.main(), dialogs_,
                                      QStringLiteral("SELECT KOD_SRV,PRIM FROM SERVICE WHERE upper(PRIM) STARTING WITH "
                                                     "upper(:FLT) AND BLK IS NULL ORDER BY PRIM"),
                                      this);
        if (row && row->size() >= 2) {
            kod_srv_ = row->value(0);
            service_->setText(row->value(1));
            // The payee list is rebuilt for the new service; the current payee stays chosen only
            // if it also serves that service, otherwise the blank entry is chosen.
            fillPayees(payee_->currentData().toString());
            db_.main().commit();
        }
    } catch (const DbError& e) {
        db_.main().rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
    }
}

// Ctrl+Return or Ctrl+Enter saves and Escape rejects in any filtered field, both events consumed;
// every other event goes to QDialog's handling.
bool Form12::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier)) {
            save();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace kvp::payment
