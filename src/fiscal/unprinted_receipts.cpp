/*
 * Finds the receipts whose stored FR row is still marked unprinted (err '1') and prints them again
 * once the cashier agrees. run reconciles the device journal first, list picks the candidates, and
 * each candidate is judged by receipt_standing, which replays its journal entries. The printing
 * path is print_stored_receipt, then print_receipt_journaled, then FiscalReconciliation::print,
 * whose record callback writes err and email back to the FR row. When the printer splits the
 * commission, a payment is journaled as a 'sale' entry whose ref2 is 'commission', followed by its
 * own 'commission' entry. The complete* handlers settle FR rows from journal entries whose outcome
 * became known later.
 */
#include "fiscal/unprinted_receipts.h"
#include "base/device_journal.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/fiscal_register_session.h"
#include "util/log.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

namespace {

// Converts a UTF-8 literal, so the Cyrillic log and dialog texts keep their characters.
QString S(const char* s) { return QString::fromUtf8(s); }

// Normalises CRLF to LF before splitting. Empty parts are kept, so "a\r\nb\n" gives ["a", "b",
// ""].
QStringList textLines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.split(QLatin1Char('\n'));
}

} // namespace

Money StoredReceipt::total() const
{
    return Money::parseOr0(data.amount) + Money::parseOr0(data.commission);
}

// Returns nullopt when no payment has this uid, or when the payment has no matching fr or service
// row, because both joins are inner joins.
std::optional<StoredReceipt> read_stored_receipt(Transaction& tr, const QString& uid)
{
    Query q(tr, QStringLiteral(
        "select fr.txt,fr.txt1,fr.sm,fr.com,fr.rasp,service.rcpt,service.check2,service.nds,fr.fr_uid,"
        "service.department from payments "
        "inner join fr on payments.fr_uid=fr.fr_uid inner join service on payments.kod_srv=service.kod_srv "
        "where uid=:uid"));
    q.setParam(QStringLiteral("uid"), uid);
    q.open();
    if (q.eof())
        return std::nullopt;
    StoredReceipt s;
    ReceiptData& r = s.data;
    r.text = q.text(0);
    // An empty txt1 gives no extra lines at all, instead of the single empty line that splitting
    // an empty string would produce.
    s.extra = q.text(1).isEmpty() ? QStringList() : textLines(q.text(1));
    // Amounts are stored with a dot, and the dot becomes a comma, so "12.50" turns into "12,50".
    r.amount = q.text(2).replace(QLatin1Char('.'), QLatin1Char(','));
    r.commission = q.text(3).replace(QLatin1Char('.'), QLatin1Char(','));
    s.rasp = q.text(4);
    // receipt_mode is true only when rcpt is exactly "1".
    r.receipt_mode = q.text(5) == QLatin1String("1");
    r.check2 = q.text(6);
    bool ok = false;
    // An empty nds leaves ok false, and a failed conversion clears it too, so both cases give a
    // VAT rate of 0.
    const double vat = q.text(7).isEmpty() ? 0 : numconv(q.text(7)).toDouble(&ok);
    r.vat_rate = ok ? vat : 0;
    s.FR_UID = q.text(8);
    r.department = static_cast<int>(q.text(9).toLongLong());
    r.uid = uid;
    return s;
}

// When the printer does not split off the commission, one Group receipt is printed under kSale for
// amount plus commission. Otherwise a payment receipt is printed first, then a commission receipt,
// each journaled on its own. A part of Commission skips the payment receipt. The result is the
// commission outcome in that case, and otherwise the payment outcome, made incomplete when the
// commission failed.
PrintOutcome print_receipt_journaled(FiscalReconciliation& rec, FiscalPrinter& p, ReceiptData r, const QString& frUid,
                                     ReceiptData::Part part,
                                     const std::function<void(Transaction&, const PrintOutcome&)>& record,
                                     std::optional<PrintOutcome>* commission)
{
    const QStringList extra = p.receipt_extra_lines;
    if (!p.separateCommission(r)) {
        r.part = ReceiptData::Part::Group;
        return rec.print(r, QString::fromLatin1(UnprintedReceipts::kSale), frUid,
                         Money::parseOr0(r.amount) + Money::parseOr0(r.commission), record);
    }
    // the payment's receipt and the commission receipt, each journaled on its own
    PrintOutcome o;
    if (part != ReceiptData::Part::Commission) {
        r.part = ReceiptData::Part::Payment;
        auto recordPayment = [&](Transaction& tr, const PrintOutcome& po) {
            PrintOutcome pending = po;
            // The payment's record marks the receipt incomplete, so the stored row stays unprinted
            // until the commission receipt also registers.
            pending.complete = false; // the commission receipt is still to come
            if (record)
                record(tr, pending);
        };
        o = rec.print(r, QString::fromLatin1(UnprintedReceipts::kSale), frUid, Money::parseOr0(r.amount), recordPayment,
                      QString::fromLatin1(UnprintedReceipts::kCommission));
        // If the payment receipt did not register, no commission receipt is attempted, and the
        // receipt extra lines are left untouched.
        if (!o.registered())
            return o;
    }
    r.part = ReceiptData::Part::Commission;
    p.receipt_extra_lines.clear(); // the commission receipt has none
    // When only the commission is being printed, its payment receipt already stood, so it counts
    // as complete.
    const bool paymentComplete = part == ReceiptData::Part::Commission || o.complete;
    auto recordCommission = [&](Transaction& tr, const PrintOutcome& co) {
        PrintOutcome whole = co;
        // The row counts as complete only when both the commission receipt and the payment receipt
        // are complete.
        whole.complete = co.complete && paymentComplete;
        if (record)
            record(tr, whole);
    };
    const PrintOutcome c = rec.print(r, QString::fromLatin1(UnprintedReceipts::kCommission), frUid,
                                     Money::parseOr0(r.commission), recordCommission);
    // Restores the extra lines that were cleared for the commission receipt.
    p.receipt_extra_lines = extra;
    if (commission)
        *commission = c;
    if (part == ReceiptData::Part::Commission)
        return c;
    // An unregistered or incomplete commission receipt makes the payment result incomplete and
    // hands it the commission's code.
    if (!c.registered() || !c.complete) {
        o.complete = false;
        o.code = c.code;
    }
    return o;
}

// Without a printer, returns a default PrintOutcome. The stored rasp text is printed as a separate
// document before the receipt only when transferOrder is set. The extra lines are cleared
// afterwards, so they do not reach the next receipt.
PrintOutcome print_stored_receipt(FiscalRegisterSession& reg, FiscalReconciliation& rec, Log& log,
                                  const StoredReceipt& receipt, const QString& email, bool transferOrder,
                                  ReceiptData::Part part, std::optional<PrintOutcome>* commission)
{
    FiscalPrinter* p = reg.printer();
    if (!p)
        return PrintOutcome();
    if (transferOrder && !receipt.rasp.isEmpty()) {
        p->document_lines = textLines(receipt.rasp);
        p->print_text(true);
    }
    p->receipt_extra_lines = receipt.extra;
    ReceiptData r = receipt.data;
    r.email = email;
    const QString frUid = receipt.FR_UID;
    auto record = [&](Transaction& tr, const PrintOutcome& o) {
        // A receipt without an FR row has nothing to update.
        if (frUid.isEmpty())
            return;
        log.writelog(S("Информация о распечатке чека ") + frUid);
        Query u(tr, QStringLiteral("update fr set err=:frerr, email=:email where fr_uid=:fr_uid"));
        // a receipt counts as printed only when the register took all of it
        u.setParam(QStringLiteral("frerr"), o.registered() && o.complete ? QStringLiteral("0") : QStringLiteral("1"));
        u.setParam(QStringLiteral("email"), email);
        u.setParam(QStringLiteral("fr_uid"), frUid);
        u.execute();
        log.writelog(S("Информация о распечатке чека 2 ") + frUid);
    };
    const PrintOutcome o = print_receipt_journaled(rec, *p, r, frUid, part, record, commission);
    p->receipt_extra_lines.clear();
    return o;
}

// Takes the fiscal journal entries for this FR uid whose kind is sale, commission or return.
ReceiptStanding receipt_standing(DeviceJournal& journal, const QString& frUid)
{
    return receipt_standing(journal.entries(
        QStringLiteral("D.DEVICE = 'fiscal' AND D.REF = :REF AND D.KIND IN ('sale', 'commission', 'return')"),
        {{QStringLiteral("REF"), frUid}}));
}

// Replays the entries in the order given, so a later entry overrides an earlier one. For example,
// a done sale with ref2 'commission' sets payment 1, split true and commission 0; a later done
// commission then sets commission 1; a later done return resets all three. A sale in any state
// marks the receipt as journaled, but other kinds do so only when done, intent or unknown.
ReceiptStanding receipt_standing(const QList<DeviceEntry>& entries)
{
    ReceiptStanding st;
    for (const DeviceEntry& e : entries) {
        const bool done = e.state == QLatin1String("done");
        const bool open = e.state == QLatin1String("intent") || e.state == QLatin1String("unknown");
        if (done || open)
            st.journaled = true;
        if (e.kind == QLatin1String(UnprintedReceipts::kSale)) {
            st.journaled = true; // a refused sale says the receipt never stood
            if (done) {
                st.payment = 1;
                st.split = e.ref2 == QLatin1String(UnprintedReceipts::kCommission);
                st.commission = 0; // a new receipt: its commission receipt is yet to come
            } else if (open) {
                st.payment = -1;
            }
        } else if (e.kind == QLatin1String(UnprintedReceipts::kCommission)) {
            if (done)
                st.commission = 1;
            else if (open)
                st.commission = -1;
        } else if (done) { // a return takes the whole receipt off the register
            st.payment = 0;
            st.commission = 0;
            st.split = false;
        } else if (open) {
            st.payment = -1;
        }
    }
    return st;
}

// An empty err, or one of the listed codes, counts as registered. This test is used only for
// receipts that have no journal entries.
bool stored_code_registered(const QString& err)
{
    return err.isEmpty() || err == QLatin1String("0") || err == QLatin1String("25") || err == QLatin1String("194");
}

// The journal decides when it has entries for the receipt. Otherwise the stored err code decides.
ReceiptOnRegister receipt_on_register(DeviceJournal& journal, const QString& frUid, const QString& err)
{
    const ReceiptStanding st = receipt_standing(journal, frUid);
    if (st.unknown())
        return ReceiptOnRegister::Unknown;
    if (!st.journaled)
        return stored_code_registered(err) ? ReceiptOnRegister::Stands : ReceiptOnRegister::Missing;
    return st.payment == 1 && !st.commissionMissing() ? ReceiptOnRegister::Stands : ReceiptOnRegister::Missing;
}

UnprintedReceipts::UnprintedReceipts(FiscalRegisterSession& reg, FiscalReconciliation& rec, Database& db, WorkingState& ws,
                                     Log& log, UserDialogs& dialogs)
    : reg_(reg), rec_(rec), db_(db), ws_(ws), log_(log), dialogs_(dialogs)
{
}

// Does nothing when the entry has no ref, leaving report as it was. For a split sale, the row is
// marked printed only if a done commission entry for the same ref comes after this entry's id.
// Otherwise report names the missing commission receipt and its amount from fr.com, or gives no
// amount when the row is missing.
void UnprintedReceipts::completeSale(Transaction& tr, const DeviceEntry& e, QString& report)
{
    if (e.ref.isEmpty())
        return;
    if (e.ref2 == QLatin1String(kCommission)) {
        // the commission receipt printed after this one (an earlier receipt's may have been returned since)
        Query c(tr, QStringLiteral("select count(*) from device_ops where device='fiscal' and kind=:kind and ref=:ref "
                                   "and state='done' and id > :id"));
        c.setParam(QStringLiteral("kind"), QString::fromLatin1(kCommission));
        c.setParam(QStringLiteral("ref"), e.ref);
        c.setParam(QStringLiteral("id"), e.id);
        c.open();
        const bool commissionDone = c.integer(0) > 0;
        c.close();
        if (!commissionDone) {
            Query m(tr, QStringLiteral("select com from fr where fr_uid=:fr_uid"));
            m.setParam(QStringLiteral("fr_uid"), e.ref);
            m.open();
            const QString com = m.eof() ? QString() : Money::parseOr0(numconv(m.text(0))).toString();
            m.close();
            report = com.isEmpty() ? S("чек комиссии не напечатан") : S("чек комиссии на сумму ") + com + S(" не напечатан");
            return;
        }
    }
    Query u(tr, QStringLiteral("update fr set err='0' where fr_uid=:fr_uid"));
    u.setParam(QStringLiteral("fr_uid"), e.ref);
    u.execute();
    report = S("чек отмечен как распечатанный");
}

// A done commission entry marks the whole FR row printed.
void UnprintedReceipts::completeCommission(Transaction& tr, const DeviceEntry& e, QString& report)
{
    if (e.ref.isEmpty())
        return;
    Query u(tr, QStringLiteral("update fr set err='0' where fr_uid=:fr_uid"));
    u.setParam(QStringLiteral("fr_uid"), e.ref);
    u.execute();
    report = S("чек отмечен как распечатанный");
}

// A done return takes the receipt off the register, so its row goes back to unprinted ('1') and
// becomes a candidate for reprinting.
void UnprintedReceipts::completeReturn(Transaction& tr, const QString& frUid)
{
    Query u(tr, QStringLiteral("update fr set err='1' where fr_uid=:fr_uid"));
    u.setParam(QStringLiteral("fr_uid"), frUid);
    u.execute();
}

void UnprintedReceipts::completeReturn(Transaction& tr, const DeviceEntry& e, QString& report)
{
    if (e.ref.isEmpty())
        return;
    completeReturn(tr, e.ref);
    report = S("новый чек платежа не напечатан");
}

// Returns one Entry per FR uid, using the smallest payment uid as its representative and sorting
// by that uid. Payments whose service row is missing, or whose service has is_k '1', are left out.
// Uids whose journal outcome is unknown go to *unknown and are not listed. The read transaction is
// committed on success; on a DbError, run rolls it back.
QList<UnprintedReceipts::Entry> UnprintedReceipts::list(QStringList* unknown)
{
    QList<Entry> out;
    Transaction& tr = db_.main();
    // Read from the receipts still to print (FR.ERR '1') that were written since the oldest shift still
    // open opened, or since yesterday (a receipt row is written with its payments, never before its
    // shift opened nor before its payments' date), then their payments, with the conditions of the
    // cashier's payments of the shifts still open, of yesterday and today; the cashier's shiftless
    // payments apart. Each read through its own index and joined by key (the left joins keep that order),
    // so the check reads a handful of rows however many receipts the days printed and the years hold.
    // ("+ 0": the open shifts through their index, not every shift in date order up to the first open one.)
    Query from(tr, QStringLiteral("select minvalue(current_date - 1, coalesce(min(s.opn_dat + 0), current_date - 1)) "
                                  "from smena s where s.cls_dat is null"));
    from.open();
    const QDate fromDate = from.date(0);
    from.close();
    Query q(tr, QStringLiteral(
        "select c.fr_uid, min(c.uid) from ("
        " select p.fr_uid, p.uid, p.kod_srv from fr left join payments p on p.fr_uid=fr.fr_uid"
        " left join smena s on s.smena_nom=p.smena_nom"
        " where fr.err='1' and fr.dat >= :from_dat and p.oper_nom||''=:oper_nom"
        " and (s.cls_dat is null or p.dat+0 >= current_date - 1)"
        " union"
        " select p.fr_uid, p.uid, p.kod_srv from payments p left join fr on fr.fr_uid=p.fr_uid"
        " where p.smena_nom is null and p.oper_nom||''=:oper_nom and fr.err='1'"
        ") c "
        "left join service sv on sv.kod_srv=c.kod_srv "
        "where sv.kod_srv is not null and coalesce(sv.is_k,'0')<>'1' "
        "group by c.fr_uid order by 2"));
    q.setParam(QStringLiteral("from_dat"), fromDate);
    q.setParam(QStringLiteral("oper_nom"), ws_.cur_oper_nom);
    QList<Entry> candidates;
    for (q.open(); !q.eof(); q.next())
        candidates.append({q.text(0), q.text(1), Money()});
    q.close();
    DeviceJournal& journal = rec_.journal();
    for (Entry& c : candidates) {
        // registered (perhaps incompletely): never printed again; unknown: the cashier checks the register
        const ReceiptStanding st = receipt_standing(journal, c.FR_UID);
        const std::optional<StoredReceipt> r = read_stored_receipt(tr, c.UID);
        if (st.unknown()) {
            if (unknown)
                *unknown << c.FR_UID;
            continue;
        }
        // The receipt already stands on the register with everything it needs, so it is skipped.
        if (st.payment == 1 && !st.commissionMissing())
            continue;
        if (st.commissionMissing()) {
            // a group whose payment receipt got through: its commission receipt alone is missing
            c.part = ReceiptData::Part::Commission;
            if (r)
                c.total = Money::parseOr0(r->data.commission);
        } else if (r) {
            c.total = r->total();
        }
        out.append(c);
    }
    tr.commit();
    return out;
}

// Reconciles the journal first, so that standings are read from settled entries. A database error
// while listing is logged and gives 0. Unknown outcomes only bring up a warning and are never
// reprinted. The return value is the number of receipts whose reprint registered.
int UnprintedReceipts::run()
{
    rec_.reconcile();
    QList<Entry> rest;
    QStringList unknown;
    try {
        rest = list(&unknown);
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(S("Проверка нераспечатанных чеков, ошибка: ") + e.message());
        return 0;
    }
    if (!unknown.isEmpty()) {
        log_.writelog(S("Результат печати чеков неизвестен: ") + unknown.join(S(", ")));
        dialogs_.message(S("Результат печати чеков по ") + QString::number(unknown.size())
                             + S(" платежам неизвестен: ФР не ответил. Проверьте ФР, повторно чеки не печатаются."),
                         QString(), UserDialogs::Icon::Warning);
    }
    if (rest.isEmpty())
        return 0;
    const QString question = S("Не распечатаны чеки по ") + QString::number(rest.size()) + S(" платежам. Распечатать сейчас?");
    // each receipt by its own amount: of a group only the missing one
    for (const Entry& e : rest)
        log_.writelog((e.part == ReceiptData::Part::Commission ? S("Не распечатан чек комиссии на сумму ")
                                                               : S("Не распечатан чек на сумму "))
                      + e.total.toString() + S(", платеж ") + e.UID);
    log_.writelog(question);
    if (!dialogs_.askYesNo(question))
        return 0;
    int printed = 0;
    for (const Entry& e : rest) {
        std::optional<StoredReceipt> r;
        QString email;
        // Each receipt is read again in its own committed transaction, so a read error skips only
        // that receipt.
        try {
            r = read_stored_receipt(db_.main(), e.UID);
            Query q(db_.main(), QStringLiteral("select email from fr where fr_uid=:fr_uid"));
            q.setParam(QStringLiteral("fr_uid"), e.FR_UID);
            q.open();
            email = q.eof() ? QString() : q.text(0);
            q.close();
            db_.main().commit();
        } catch (const DbError& err) {
            db_.main().rollback();
            log_.writelog(S("Печать нераспечатанного чека, ошибка: ") + err.message());
            continue;
        }
        if (!r)
            continue;
        log_.writelog(S("Печать нераспечатанного чека ") + e.FR_UID);
        // transferOrder is false, so rasp text is not printed on a reprint. A registered but
        // incomplete split receipt still counts as printed.
        if (print_stored_receipt(reg_, rec_, log_, *r, email, false, e.part).registered())
            ++printed;
    }
    return printed;
}

} // namespace kvp::fiscal
