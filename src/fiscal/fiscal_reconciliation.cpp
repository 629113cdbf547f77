/*
 * Journals each fiscal receipt before it is printed and settles journal entries left without an
 * outcome. print() first runs reconcile(), then commits an intent that holds the device's receipt
 * number, prints, and commits the caller's record together with the outcome in the main
 * transaction. reconcile() takes the pending entries for the current operator and subdivision and
 * lets check() compare each one with the device. Each entry is then finished as done, with the
 * completer registered for its kind run in the same transaction, or finished as not done, or left
 * as it was when the device does not answer. When check() falls back to asking the cashier, it
 * leaves what was shown in evidence_, and reconcile() reads it right after, so that order must
 * stay.
 */
#include "fiscal/fiscal_reconciliation.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "fiscal/fiscal_printer.h"
#include "fiscal/fiscal_register_session.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

namespace {
// Device name under which intents are journaled and pending entries are looked up; print() and
// reconcile() must use the same value or entries would never be found.
const QString kFiscal = QStringLiteral("fiscal");
} // namespace

// The journal works on the same Database as the record callbacks, so finish(db_.main(), ...) can
// share their transaction.
FiscalReconciliation::FiscalReconciliation(FiscalRegisterSession& reg, Database& db, WorkingState& ws, Log& log,
                                           UserDialogs& dialogs)
    : reg_(reg), db_(db), ws_(ws), log_(log), dialogs_(dialogs), journal_(db)
{
}

// Kinds are tested in order, so ref2 is looked at only for kinds not named above it, such as a
// "sale"; any other kind reads as a plain receipt.
QString FiscalReconciliation::describe(const DeviceEntry& e)
{
    const QString sum = e.amount.toString();
    if (e.kind == QLatin1String("collection"))
        return QStringLiteral("Инкассация на сумму ") + sum;
    if (e.kind == QLatin1String("z_report"))
        return QStringLiteral("Закрытие смены ") + e.ref;
    if (e.kind == QLatin1String("shift_open"))
        return QStringLiteral("Открытие смены");
    if (e.kind == QLatin1String("x_report"))
        return QStringLiteral("Отчет без гашения");
    if (e.kind == QLatin1String("refund"))
        return QStringLiteral("Возврат платежа ") + e.ref + QStringLiteral(" на сумму ") + sum;
    if (e.kind == QLatin1String("cash_in"))
        return QStringLiteral("Внесение на сумму ") + sum;
    if (e.kind == QLatin1String("correction"))
        return QStringLiteral("Чек коррекции на сумму ") + sum;
    if (e.kind == QLatin1String("return"))
        return QStringLiteral("Чек возврата на сумму ") + sum;
    if (e.kind == QLatin1String("commission"))
        return QStringLiteral("Чек комиссии на сумму ") + sum;
    if (e.ref2 == QLatin1String("commission")) // the payment's own receipt of a group
        return QStringLiteral("Чек платежа на сумму ") + sum;
    return QStringLiteral("Чек на сумму ") + sum;
}

FiscalReconciliation::Found FiscalReconciliation::check(const DeviceEntry& e)
{
    FiscalPrinter* p = reg_.printer();
    // A collection takes the amount out of the drawer: with 5000 before and 1500 collected, a
    // drawer of 3500 means done and 5000 means not done; any other amount, or a missing reading,
    // stays Unknown.
    if (e.kind == QLatin1String("collection")) {
        const std::optional<Money> cash = p->cash_in_drawer();
        if (!cash || !e.cash_before)
            return Found::Unknown;
        if (*cash == *e.cash_before - e.amount)
            return Found::Done;
        if (*cash == *e.cash_before)
            return Found::NotDone;
        return Found::Unknown;
    }
    if (e.kind == QLatin1String("z_report")) {
        // A shift still open after a Z report means the report did not go through; an unanswered
        // query gives Unknown rather than a guess.
        const RegisterShiftState s = reg_.shift_state(false, false);
        if (!s.answered)
            return Found::Unknown;
        return s.open ? Found::NotDone : Found::Done;
    }
    if (e.kind == QLatin1String("shift_open")) {
        const RegisterShiftState s = reg_.shift_state(false, false);
        if (!s.answered)
            return Found::Unknown;
        return s.open ? Found::Done : Found::NotDone;
    }
    if (e.kind == QLatin1String("x_report"))
        return Found::NotDone; // prints nothing that counts: it is simply not repeated
    // receipts: the device's receipt number tells whether it got through
    const int now = p->receipt_number();
    if (now < 0)
        return Found::Unknown;
    if (e.num_before >= 0 && now >= e.num_before)
        return now > e.num_before ? Found::Done : Found::NotDone;
    // no number from before, or a counter that went back: the cashier tells from the register's last document
    const LastDocument last = p->last_document();
    if (!last.answered())
        return Found::Unknown;
    // The amount is added only when the last document shows no total, and the start time only when
    // it shows no valid time, so the cashier is told what the device itself did not show.
    const QString question = QStringLiteral("Последний документ ФР: ") + last.text(e.started.date()) + QStringLiteral(". Это ")
                             + subject(e) + (last.total ? QString() : QStringLiteral(" на сумму ") + e.amount.toString())
                             + (last.at.isValid() ? QString() : QStringLiteral(" от ") + e.started.toString(QStringLiteral("dd.MM.yyyy hh:mm")))
                             + QLatin1Char('?');
    // The answer is logged with the question; evidence_ is set only on this path and is read by
    // reconcile() for cashier verdicts.
    const bool yes = dialogs_.askYesNo(question);
    log_.writelog(question + (yes ? QStringLiteral(" Да") : QStringLiteral(" Нет")));
    evidence_ = QStringLiteral("последний документ ФР ") + last.text(e.started.date());
    return yes ? Found::DoneByCashier : Found::NotDoneByCashier;
}

QString FiscalReconciliation::subject(const DeviceEntry& e)
{
    // a receipt's journal entry names its FR row: the cashier knows the payment by its own number
    QString uid;
    // Only receipt kinds that carry a ref look up a payment: the smallest uid among payments with
    // that fr_uid, leaving out those whose service has is_k = '1'.
    if (!e.ref.isEmpty() && (e.kind == QLatin1String("sale") || e.kind == QLatin1String("commission")
                             || e.kind == QLatin1String("return"))) {
        try {
            Query q(db_.main(), QStringLiteral("select min(p.uid) from payments p left join service s on s.kod_srv = p.kod_srv "
                                               "where p.fr_uid = :fr_uid and coalesce(s.is_k, '0') <> '1'"));
            q.setParam(QStringLiteral("fr_uid"), e.ref);
            q.open();
            uid = q.eof() ? QString() : q.text(0);
            q.close();
            db_.main().commit();
        } catch (const DbError& err) {
            db_.main().rollback();
            log_.writelog(QStringLiteral("Поиск платежа чека, ошибка: ") + err.message());
        }
    }
    const QString of = uid.isEmpty() ? QString() : QStringLiteral(" платежа ") + uid;
    if (e.kind == QLatin1String("sale"))
        return QStringLiteral("чек") + of;
    if (e.kind == QLatin1String("commission"))
        return QStringLiteral("чек комиссии") + of;
    if (e.kind == QLatin1String("return"))
        return QStringLiteral("чек возврата") + of;
    if (e.kind == QLatin1String("refund"))
        return QStringLiteral("возврат платежа ") + e.ref;
    if (e.kind == QLatin1String("cash_in"))
        return QStringLiteral("внесение");
    if (e.kind == QLatin1String("correction"))
        return QStringLiteral("чек коррекции");
    // Kinds without their own wording are named by their raw kind string.
    return QStringLiteral("документ операции «") + e.kind + QStringLiteral("»");
}

PrintOutcome FiscalReconciliation::print(const ReceiptData& r, const QString& kind, const QString& ref, Money amount,
                                         const std::function<void(Transaction&, const PrintOutcome&)>& record,
                                         const QString& ref2)
{
    FiscalPrinter* p = reg_.printer();
    std::optional<qint64> id;
    // Only a fiscal driver journals; otherwise id stays empty and the receipt is printed with
    // nothing recorded in the journal.
    if (is_fiscal(ws_.fr_driver)) {
        // Earlier open intents are settled, and the cashier told, before a new one is added.
        reconcile();
        DeviceIntent in;
        in.device = kFiscal;
        in.kind = kind;
        in.amount = amount;
        in.smena_nom = ws_.cur_smena_nom;
        in.ref = ref;
        in.ref2 = ref2;
        // check() later compares against this number; a negative reading is stored as it is and
        // makes check() ask the cashier.
        in.num_before = p->receipt_number();
        in.podr = ws_.cur_podr;
        in.oper_nom = ws_.cur_oper_nom;
        try {
            // If the intent cannot be committed, nothing is printed and an empty PrintOutcome goes
            // back to the caller.
            id = journal_.begin(in);
        } catch (const DbError& e) {
            log_.writelog(QStringLiteral("Журнал операций ФР, ошибка: ") + e.message());
            dialogs_.message(QStringLiteral("Чек не напечатан: не удалось записать его в журнал. ") + e.userText(), QString(),
                             UserDialogs::Icon::Error);
            return PrintOutcome();
        }
    }
    const PrintOutcome o = p->print(r);
    DeviceOutcome out;
    // Registered maps to Done, an explicit Unknown state stays Unknown, and every other state is
    // NotDone.
    out.state = o.registered() ? DeviceOutcome::State::Done
                : o.state == PrintOutcome::State::Unknown ? DeviceOutcome::State::Unknown
                                                          : DeviceOutcome::State::NotDone;
    out.code = o.code;
    out.num_after = o.number;
    if (!o.complete)
        out.note = QStringLiteral("напечатан не полностью");
    // record and finish share the main transaction, so the caller's change and the outcome are
    // committed together or not at all.
    try {
        if (record)
            record(db_.main(), o);
        if (id)
            journal_.finish(db_.main(), *id, out);
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Запись результата печати, ошибка: ") + e.message());
        // the device's part is known: it is kept apart so that nothing is printed twice
        if (id && !o.registered()) {
            try {
                journal_.finish(*id, out);
            } catch (const DbError&) {
            }
        }
    }
    return o;
}

QStringList FiscalReconciliation::reconcile()
{
    QStringList report;
    QList<DeviceEntry> open;
    try {
        // Only entries for this device, operator and subdivision are settled; a read failure is
        // logged and returns an empty report without any message.
        open = journal_.pending(kFiscal, ws_.cur_oper_nom, ws_.cur_podr);
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Проверка незавершенных операций ФР, ошибка: ") + e.message());
        return report;
    }
    // With nothing pending, neither the device nor the cashier is touched.
    if (open.isEmpty())
        return report;
    // a receipt the device still holds open was never closed: it goes first
    reg_.printer()->cancel_open_receipt();
    // Each entry gets its own commit or rollback, so one failing entry does not undo the others.
    for (const DeviceEntry& e : open) {
        Found f = check(e);
        const QString what = describe(e);
        QString line;
        QString note = QStringLiteral("найдено при проверке");
        // A cashier's verdict is then handled as Done or NotDone, but it is journaled with the
        // evidence the cashier saw.
        if (f == Found::DoneByCashier || f == Found::NotDoneByCashier) {
            note = QStringLiteral("решение кассира (") + evidence_ + QLatin1Char(')');
            f = f == Found::DoneByCashier ? Found::Done : Found::NotDone;
        }
        try {
            if (f == Found::Done) {
                QString done;
                Transaction& tr = db_.main();
                DeviceOutcome o;
                o.state = DeviceOutcome::State::Done;
                // The number after is read now, at reconciliation time, not taken from the print.
                o.num_after = reg_.printer()->receipt_number();
                o.note = note;
                journal_.finish(tr, e.id, o);
                // A kind with no registered completer is only journaled as done.
                auto it = completers_.find(e.kind);
                if (it != completers_.end())
                    it.value()(tr, e, done);
                tr.commit();
                line = what + QStringLiteral(": выполнено на ФР") + (done.isEmpty() ? QString() : QStringLiteral(", ") + done)
                       + QLatin1Char('.');
            } else if (f == Found::NotDone) {
                DeviceOutcome o;
                o.state = DeviceOutcome::State::NotDone;
                o.note = note;
                // NotDone changes no business data, so it is finished without the main
                // transaction.
                journal_.finish(e.id, o);
                line = what + QStringLiteral(": на ФР не выполнено, в базе ничего не изменено.");
            } else {
                // Unknown writes nothing to the journal, so the entry stays as it was.
                line = what + QStringLiteral(": результат проверить не удалось (ФР не отвечает), проверьте ФР.");
            }
        } catch (const DbError& err) {
            // The rollback undoes a partial finish and the completer's changes together.
            db_.main().rollback();
            log_.writelog(QStringLiteral("Проверка незавершенных операций ФР, ошибка: ") + err.message());
            line = what + QStringLiteral(": ") + err.userText();
        }
        log_.writelog(QStringLiteral("Проверка операции ФР ") + QString::number(e.id) + QStringLiteral(": ") + line);
        report << line;
    }
    // One warning lists every line and is shown only when something was pending.
    dialogs_.message(QStringLiteral("Найдены незавершенные операции с фискальным регистратором:\n") + report.join(QLatin1Char('\n'))
                         + QStringLiteral("\nПовторно на ФР ничего не выполнялось."),
                     QString(), UserDialogs::Icon::Warning);
    return report;
}

} // namespace kvp::fiscal
