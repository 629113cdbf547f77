#include "shell/payment_cancellation.h"
#include "base/shift_rows.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "fiscal/unprinted_receipts.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "shell/namespaces.h"

namespace kvp::shell {

PaymentCancellation::PaymentCancellation(WorkingState& ws, Database& db, DbUtils& utils, Log& log,
                                         UserDialogs& dialogs, CancellationDevices& devices)
    : ws_(ws), db_(db), utils_(utils), log_(log), dialogs_(dialogs), devices_(devices), journal_(db)
{
}

namespace {
const QString kFiscal = QStringLiteral("fiscal");
const QString kRefund = QStringLiteral("refund");

// The refund: every payment of the card transaction (ACQ_ID) or of the receipt (UID's receipt), without
// the commission rows the provider pays; read through the transaction's or the receipt's payments only.
QString refund_sql(bool card)
{
    return QStringLiteral("SELECT SUM(P.SUM_PRIH) FROM PAYMENTS P WHERE ")
        + (card ? QStringLiteral("P.ACQ_ID=:ACQ_ID") : QStringLiteral("P.FR_UID=(SELECT FR_UID FROM PAYMENTS WHERE UID=:UID)"))
        + QStringLiteral(" AND EXISTS (SELECT 1 FROM SERVICE S WHERE S.KOD_SRV=P.KOD_SRV AND (S.DEBET IS NULL OR S.DEBET=''))");
}

// The deletion of a refunded payment: every payment of the card transaction, or the payment and its
// commission row.
void set_deletion(Query& q, const QString& acqId, const QString& uid, const QString& comUid)
{
    if (!acqId.isEmpty()) {
        q.setSql(QStringLiteral("DELETE FROM PAYMENTS WHERE ACQ_ID=:ACQ_ID;"));
        q.setParam(QStringLiteral("ACQ_ID"), acqId.toLongLong());
    } else {
        q.setSql(QStringLiteral("DELETE FROM PAYMENTS WHERE UID=:UID OR UID=:UID1;"));
        q.setParam(QStringLiteral("UID"), uid);
        q.setParam(QStringLiteral("UID1"), comUid);
    }
}

DeviceOutcome done_outcome()
{
    DeviceOutcome o;
    o.state = DeviceOutcome::State::Done;
    return o;
}
} // namespace

void PaymentCancellation::complete_refund(Transaction& tr, DbUtils& utils, const DeviceEntry& e, QString& report)
{
    Query q(tr);
    set_deletion(q, e.dev_ref, e.ref, e.ref2);
    q.execute();
    if (q.rowsAffected() > 0) {
        utils.db_log(q, QStringLiteral("PAYMENTS"));
        report = QStringLiteral("платеж удален");
    }
}

void PaymentCancellation::journalOutcome(qint64 id, DeviceOutcome::State state, int code, int number, const QString& note)
{
    DeviceOutcome o;
    o.state = state;
    o.code = code;
    o.num_after = number;
    o.note = note;
    try {
        journal_.finish(id, o);
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Журнал операций ФР, ошибка: ") + e.message());
    }
}

bool PaymentCancellation::lockAndCheck(const QString& uid, const QString& comUid, const QString& acqId, Money amount)
{
    // the payment and its commission row (every payment of a card transaction) stay locked until the
    // deletion is committed: a second desk finds them busy, or gone
    Query q(db_.main(), QStringLiteral("SELECT UID, COM_UID, ACQ_ID FROM PAYMENTS WHERE UID=:UID WITH LOCK"));
    q.setParam(QStringLiteral("UID"), uid);
    q.open();
    if (q.eof() || q.text(1) != comUid || q.text(2) != acqId)
        return false;
    q.close();
    if (!comUid.isEmpty()) {
        Query c(db_.main(), QStringLiteral("SELECT UID FROM PAYMENTS WHERE UID=:UID WITH LOCK"));
        c.setParam(QStringLiteral("UID"), comUid);
        c.open();
        if (c.eof())
            return false;
    }
    if (!acqId.isEmpty()) {
        Query c(db_.main(), QStringLiteral("SELECT UID FROM PAYMENTS WHERE ACQ_ID=:ACQ_ID WITH LOCK"));
        c.setParam(QStringLiteral("ACQ_ID"), acqId.toLongLong());
        for (c.open(); !c.eof(); c.next()) {
        }
    }
    // the refund is what it was when the cashier agreed to it
    return refundAmount(uid, acqId) == amount;
}

bool PaymentCancellation::alreadyRefunded(const QString& uid)
{
    if (!journal_.find(kFiscal, kRefund, uid, {QStringLiteral("done")}).isEmpty()) {
        log_.writelog(QStringLiteral("Возврат платежа ") + uid + QStringLiteral(" уже выполнен на ФР, чек не печатается."));
        return true;
    }
    // an earlier attempt that ended without an outcome: the register's counter tells
    bool done = false;
    for (const DeviceEntry& e : journal_.find(kFiscal, kRefund, uid, {QStringLiteral("intent"), QStringLiteral("unknown")})) {
        const int now = devices_.receipt_number();
        if (now >= 0 && e.num_before >= 0 && now > e.num_before) {
            journalOutcome(e.id, DeviceOutcome::State::Done, 0, now, QStringLiteral("найдено при повторе"));
            done = true;
        } else if (now >= 0) {
            journalOutcome(e.id, DeviceOutcome::State::NotDone, 0, now, QStringLiteral("найдено при повторе"));
        }
    }
    return done;
}

PaymentCancellation::Result PaymentCancellation::fail()
{
    devices_.fr_disconnect();
    dialogs_.message(QString::fromUtf8(kFailed));
    return Result::Failed;
}

QStringList PaymentCancellation::notice(const QString& uid, const QString& reason)
{
    Query q(db_.main(), QStringLiteral(
                            "select uid, dat, cast(round(sum_prih, 2) as varchar(12)), ab_nom, s.prim, o.oper, "
                            "p.smena_nom, b.chkftr from payments p inner join service s on s.kod_srv=p.kod_srv "
                            "inner join operator o on o.oper_nom=p.oper_nom left join bis b on b.podr=p.podr "
                            "where p.uid=:uid"));
    q.setParam(QStringLiteral("uid"), uid);
    q.open();
    QStringList lines;
    if (q.eof())
        return lines;
    lines << QStringLiteral("Сообщение об отмене платежа") << QStringLiteral(" ")
          << QStringLiteral("Платеж №") + q.text(0) + QStringLiteral(" от ") + q.text(1)
          << QStringLiteral("На сумму: ") + Money::parseOr0(q.text(2)).text()
          << QStringLiteral("По лицевому счету: ") + q.text(3)
          << QStringLiteral("В пользу организации: ") + q.text(4) << QStringLiteral("Кассир: ") + q.text(5)
          << QStringLiteral("Смена №: ") + q.text(6) << QStringLiteral(" ")
          << QStringLiteral("Сообщение об ошибке: ") + reason << QStringLiteral(" ") << q.text(7);
    q.close();
    return lines;
}

// The state of one cancellation, handed from step to step.
struct PaymentCancellation::Refund {
    QString uid, comUid, delUrl, acqId, extId, smena;
    int useLs = 0, department = 0;
    bool card = false;
    bool shiftOpen = false;
    Money amount;
    QString note;              // the cashier's reason
    QStringList extraLines;    // the cancellation notice printed with the return receipt
    bool refunded = false;     // the register refunded it at an earlier attempt
    std::optional<qint64> id;  // the journal entry of the return receipt this attempt registered
};

PaymentCancellation::Result PaymentCancellation::cancel(const QString& uid, bool current_shift)
{
    log_.writelog(QStringLiteral("Выполнение возврата платежа ") + uid);
    Refund r;
    r.uid = uid;
    if (!readPayment(r))
        return Result::NotFound;
    // a payment of a shift still open is refunded from that shift's cash: it must still be open when the
    // refund is made (a collection or a close at another desk takes the cash away)
    r.shiftOpen = ShiftRows(db_, utils_).isOpen(r.smena);
    r.amount = refundAmount(r.uid, r.acqId);
    if (!r.card)
        log_.writelog(QStringLiteral("Сумма возврата (платеж наличными) ") + r.amount.toString());

    if (!current_shift && ws_.cur_role != QLatin1String("0"))
        return Result::NotAllowed;
    if (const std::optional<Result> stop = refuseUnprinted(r))
        return *stop;
    if (!dialogs_.askYesNo(QStringLiteral("Удалить платеж с уникальным номером ") + uid + QStringLiteral(", на сумму ") +
                           r.amount.toString() + QStringLiteral("?")))
        return Result::Declined;
    if (const std::optional<Result> stop = lockPayment(r))
        return *stop;
    if (!askReason(r))
        return Result::Failed;
    r.refunded = refundedBefore(uid);

    log_.writelog(QStringLiteral("Возврат"));
    devices_.fr_connect();
    if (r.card && !r.refunded && !cancelCardTransaction(r)) {
        db_.main().rollback();
        return fail(); // nothing was returned to the card: no return receipt
    }
    if (!r.refunded) {
        if (const std::optional<Result> stop = printReturn(r))
            return *stop;
    }
    devices_.fr_disconnect();

    const Result result = deletePayment(r);
    if ((result == Result::Pending || result == Result::Deleted) && statusRefresh)
        statusRefresh();
    return result;
}

// The payment as the grid's row stands for it; false when it is gone.
bool PaymentCancellation::readPayment(Refund& r)
{
    Query q(db_.main(), QStringLiteral(
                            "SELECT COM_UID, SUM_PRIH ,service.use_ls,rs.rs_delurl,service.department, acq_id, "
                            "ext_id, smena_nom FROM PAYMENTS inner join service on payments.kod_srv=service.kod_srv "
                            "left join rs on rs.rs_id=service.rs_id WHERE PAYMENTS.UID=:UID"));
    q.setParam(QStringLiteral("UID"), r.uid);
    q.open();
    if (q.eof())
        return false;
    r.comUid = q.text(0);
    r.useLs = static_cast<int>(q.integer(2));
    r.delUrl = q.text(3).trimmed();
    r.department = static_cast<int>(q.integer(4));
    r.acqId = q.text(5);
    r.extId = q.text(6);
    r.smena = q.text(7);
    q.close();
    r.card = !r.acqId.isEmpty();
    return true;
}

// A return receipt gives back what the register took: on a desk with a fiscal register, a sale whose
// receipt (each receipt of a card transaction) does not stand wholly on the register is not refunded, and
// nothing is printed; the cashier prints the receipt first. A result when the cancellation stops here.
std::optional<PaymentCancellation::Result> PaymentCancellation::refuseUnprinted(const Refund& r)
{
    if (!is_fiscal(ws_.fr_driver))
        return std::nullopt;
    fiscal::ReceiptOnRegister worst = fiscal::ReceiptOnRegister::Stands;
    try {
        Query q(db_.main(), QStringLiteral("SELECT DISTINCT F.FR_UID, F.ERR FROM PAYMENTS P JOIN FR F ON F.FR_UID=P.FR_UID WHERE ")
                                + (r.card ? QStringLiteral("P.ACQ_ID=:ACQ_ID") : QStringLiteral("P.UID=:UID")));
        if (r.card)
            q.setParam(QStringLiteral("ACQ_ID"), r.acqId.toLongLong());
        else
            q.setParam(QStringLiteral("UID"), r.uid);
        QList<QPair<QString, QString>> receipts;
        for (q.open(); !q.eof(); q.next())
            receipts.append({q.text(0), q.text(1)});
        q.close();
        for (const auto& [frUid, err] : receipts) {
            const fiscal::ReceiptOnRegister on = fiscal::receipt_on_register(journal_, frUid, err);
            if (on == fiscal::ReceiptOnRegister::Missing)
                worst = on;
            else if (on == fiscal::ReceiptOnRegister::Unknown && worst == fiscal::ReceiptOnRegister::Stands)
                worst = on;
        }
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Отмена платежа ") + r.uid + QStringLiteral(", ошибка: ") + e.message());
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return Result::Failed;
    }
    if (worst == fiscal::ReceiptOnRegister::Stands)
        return std::nullopt;
    const char* text = worst == fiscal::ReceiptOnRegister::Missing ? kUnprinted : kUnprintedUnknown;
    log_.writelog(QStringLiteral("Платеж ") + r.uid + QStringLiteral(" не отменен: ") + QString::fromUtf8(text));
    dialogs_.message(QString::fromUtf8(text), QString(), UserDialogs::Icon::Warning);
    return Result::Unprinted;
}

// The refund: every payment of the card transaction or of the receipt, without the commission rows the
// provider pays.
Money PaymentCancellation::refundAmount(const QString& uid, const QString& acqId)
{
    Query q(db_.main(), refund_sql(!acqId.isEmpty()));
    if (!acqId.isEmpty())
        q.setParam(QStringLiteral("ACQ_ID"), acqId.toLongLong());
    else
        q.setParam(QStringLiteral("UID"), uid);
    q.open();
    const Money amount = q.eof() ? Money() : q.amount(0);
    q.close();
    return amount;
}

// While the question was open another desk may have cancelled or changed the payment: it is read again
// under a lock that holds until it is deleted, before any device acts. A result when the cancellation
// stops here.
std::optional<PaymentCancellation::Result> PaymentCancellation::lockPayment(const Refund& r)
{
    try {
        db_.main().commit();
        if (!lockAndCheck(r.uid, r.comUid, r.acqId, r.amount)) {
            db_.main().rollback();
            log_.writelog(QStringLiteral("Платеж ") + r.uid + QStringLiteral(" изменен на другом рабочем месте."));
            dialogs_.message(QString::fromUtf8(kChanged));
            return Result::Changed;
        }
        if (r.shiftOpen && !ShiftRows(db_, utils_).lockOpen(r.smena)) {
            db_.main().rollback();
            log_.writelog(QStringLiteral("Смена ") + r.smena + QStringLiteral(" платежа ") + r.uid
                          + QStringLiteral(" закрыта на другом рабочем месте, платеж не отменен."));
            dialogs_.message(QString::fromUtf8(kShiftClosed));
            return Result::Changed;
        }
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Отмена платежа ") + r.uid + QStringLiteral(", ошибка: ") + e.message());
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return Result::Failed;
    }
    return std::nullopt;
}

// The reason, before anything is returned to the card or the drawer (when the site asks for one); false
// when the cashier gave none.
bool PaymentCancellation::askReason(Refund& r)
{
    if (!ws_.cmtondel)
        return true;
    const auto reason = dialogs_.askText(QStringLiteral("Причина отмены."), QStringLiteral("Укажите причину отмены: "));
    if (!reason || reason->trimmed().isEmpty()) {
        db_.main().rollback();
        dialogs_.message(QString::fromUtf8(kFailed));
        return false;
    }
    r.note = reason->trimmed();
    r.extraLines = notice(r.uid, r.note);
    return true;
}

// A retry: the register may have refunded it already.
bool PaymentCancellation::refundedBefore(const QString& uid)
{
    try {
        return alreadyRefunded(uid);
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Журнал операций ФР, ошибка: ") + e.message());
    }
    return false;
}

// The card transaction cancelled on the pinpad, its slip printed; false when the pinpad refused.
bool PaymentCancellation::cancelCardTransaction(const Refund& r)
{
    log_.writelog(QStringLiteral("Отмена операции."));
    qint64 newId = 0;
    if (devices_.pinpad_cancel(r.acqId.toLongLong(), &newId) != 0)
        return false;
    Query q(db_.main(), QStringLiteral("SELECT CHEQUE FROM ACQUIRING WHERE ID=:ID"));
    q.setParam(QStringLiteral("ID"), newId);
    q.open();
    const QString slip = q.eof() ? QString() : q.text(0);
    q.close();
    if (!slip.isEmpty())
        devices_.print_text(slip.split(QLatin1Char('\n')));
    return true;
}

// The return receipt, journaled: the intent before the register acts, the outcome with the deletion. A
// result when the cancellation stops here.
std::optional<PaymentCancellation::Result> PaymentCancellation::printReturn(Refund& r)
{
    ReceiptData receipt;
    receipt.text = QStringLiteral("Возврат");
    receipt.amount = r.amount.toString();
    receipt.commission = QStringLiteral("0,00");
    receipt.doc_type = 2; // return
    receipt.uid = r.uid;
    receipt.card = r.card;
    receipt.department = r.department;
    receipt.note = r.note;

    DeviceIntent in;
    in.device = kFiscal;
    in.kind = kRefund;
    in.amount = r.amount;
    in.smena_nom = r.smena;
    in.ref = r.uid;
    in.ref2 = r.comUid;
    in.dev_ref = r.acqId;
    in.num_before = devices_.receipt_number();
    in.podr = ws_.cur_podr;
    in.oper_nom = ws_.cur_oper_nom;
    try {
        r.id = journal_.begin(in);
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Журнал операций ФР, ошибка: ") + e.message());
        devices_.fr_disconnect();
        dialogs_.message(QStringLiteral("Возврат не выполнен: не удалось записать его в журнал. ") + e.userText(),
                         QString(), UserDialogs::Icon::Error);
        return Result::Failed;
    }
    const PrintOutcome printed = devices_.print_return(receipt, r.extraLines);
    if (printed.state == PrintOutcome::State::Unknown) {
        db_.main().rollback();
        journalOutcome(*r.id, DeviceOutcome::State::Unknown, printed.code, printed.number, QString());
        devices_.fr_disconnect();
        dialogs_.message(QString::fromUtf8(kUnknown), QString(), UserDialogs::Icon::Error);
        return Result::Failed;
    }
    if (!printed.registered()) {
        journalOutcome(*r.id, DeviceOutcome::State::NotDone, printed.code, printed.number, QString());
        r.id.reset();
        if (ws_.cur_role != QLatin1String("0") && is_fiscal(ws_.fr_driver)) {
            db_.main().rollback();
            return fail();
        }
    }
    return std::nullopt;
}

// From here on a failure keeps the payment, and the journal remembers that the register refunded it.
void PaymentCancellation::keepPayment(const Refund& r, const QString& why)
{
    db_.main().rollback();
    if (r.id)
        journalOutcome(*r.id, DeviceOutcome::State::Done, 0, -1, why);
}

// The provider's copy, then the central server's or the local deletion.
PaymentCancellation::Result PaymentCancellation::deletePayment(const Refund& r)
{
    if (r.useLs > 1 && !r.delUrl.isEmpty() && !deletedAtProvider(r))
        return Result::Failed;
    if (!r.extId.isEmpty() && !ws_.central_mode.isEmpty())
        return deleteAtCentral(r);
    return deleteHere(r);
}

bool PaymentCancellation::deletedAtProvider(const Refund& r)
{
    QString url = r.delUrl;
    url.replace(QStringLiteral("<<uid>>"), r.uid);
    log_.writelog(QStringLiteral("Удаление платежа, запрос: ") + url);
    const ProviderDeletion d = devices_.provider_delete(url);
    log_.writelog(QStringLiteral("Удаление платежа, ответ: ") + (d.sent ? d.reply : d.error));
    if (!d.sent) {
        keepPayment(r, QStringLiteral("поставщик не ответил"));
        dialogs_.message(QString::fromUtf8(kFailed));
        return false;
    }
    if (d.code != QLatin1String("0")) {
        keepPayment(r, QStringLiteral("поставщик отказал"));
        if (!d.message.isEmpty())
            dialogs_.message(d.message);
        dialogs_.message(QString::fromUtf8(kFailed));
        return false;
    }
    return true;
}

// The central server deletes it and confirms; the local rows go with its reply.
PaymentCancellation::Result PaymentCancellation::deleteAtCentral(const Refund& r)
{
    if (!devices_.central_delete(r.uid)) {
        keepPayment(r, QStringLiteral("сервер не принял удаление"));
        dialogs_.message(QString::fromUtf8(kFailed));
        return Result::Failed;
    }
    try {
        if (r.id)
            journal_.finish(db_.main(), *r.id, done_outcome());
        db_.main().commit();
    } catch (const DbError& e) {
        keepPayment(r, e.message());
    }
    if (!ws_.online) {
        if (refreshLists)
            refreshLists();
        dialogs_.message(QString::fromUtf8(kPending));
    } else if (refreshLists) {
        refreshLists();
    }
    return Result::Pending;
}

// Here, together with the journal's outcome; a deletion of no row is a failure.
PaymentCancellation::Result PaymentCancellation::deleteHere(const Refund& r)
{
    try {
        Query q(db_.main());
        set_deletion(q, r.acqId, r.uid, r.comUid);
        q.execute();
        if (q.rowsAffected() == 0) {
            keepPayment(r, QStringLiteral("платеж не найден при удалении"));
            dialogs_.message(QString::fromUtf8(kChanged));
            return Result::Changed;
        }
        if (r.id)
            journal_.finish(db_.main(), *r.id, done_outcome());
        db_.main().commit();
        utils_.db_log(q, QStringLiteral("PAYMENTS"));
    } catch (const DbError& e) {
        keepPayment(r, e.message());
        log_.writelog(QStringLiteral("Ошибка удаления платежа ") + r.uid + QStringLiteral("|") + e.message());
        dialogs_.message(QStringLiteral("Не удалось удалить платеж. ") + e.userText(), QString(), UserDialogs::Icon::Error);
        return Result::Failed;
    }
    if (refreshLists)
        refreshLists();
    return Result::Deleted;
}

} // namespace kvp::shell
