/*
 * Loads, saves and reprints a payment. PaymentRecord::load gathers the payment, its commission
 * row, its budget details, the department list and the service's payees. PaymentCorrection::save
 * checks the edits, writes them in one transaction, then journals the statements and updates the
 * matching account row. reprint() asks the receipt journal whether an earlier sale stands and
 * prints a return first when allowed. It then records a reprint number and prints the new sale
 * group, or only a missing commission receipt, storing each outcome's code in FR.ERR. Other
 * methods print a transfer order and the payment document slip, and supply a client id.
 */
#include "payment/payment_correction.h"
#include "base/device_journal.h"
#include "base/driver_kind.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/transaction_scope.h"
#include "fiscal/fiscal_printer.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/unprinted_receipts.h"
#include "fiscal/fiscal_register_session.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QDate>
#include <QRegularExpression>
#include <memory>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

const QString kFiscal = QStringLiteral("fiscal");

// An empty string is bound as SQL NULL, so a cleared field is stored as NULL rather than as an
// empty string.
QVariant textOrNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Carriage returns are dropped before splitting on line feeds, so "a\r\nb" gives ["a","b"]. Empty
// text gives no lines rather than one empty line.
QStringList memoLines(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char('\r'));
    return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
}

// The receipt row of a payment with its service's print settings.
struct ReceiptRow {
    // Stays false when the query finds no row.
    bool found = false;
    QString txt, sm, com, rcpt, err, txt1, check2;
    int department = 0;
};

// The inner joins drop a receipt whose payment or service row is missing; it reads as not found.
ReceiptRow readReceipt(Database& db, const QString& fr_uid)
{
    ReceiptRow r;
    Query q(db.main(), QStringLiteral("SELECT TXT, SM, COM, service.RCPT, ERR, TXT1, service.CHECK2,service.department FROM FR "
                                      "inner join payments on fr.fr_uid=payments.fr_uid inner join service on "
                                      "payments.kod_srv=service.kod_srv WHERE fr.FR_UID=:FR_UID"));
    q.setParam(QStringLiteral("FR_UID"), fr_uid);
    q.open();
    if (!q.eof()) {
        r.found = true;
        r.txt = q.text(0);
        r.sm = q.text(1);
        r.com = q.text(2);
        r.rcpt = q.text(3);
        r.err = q.text(4);
        r.txt1 = q.text(5);
        r.check2 = q.text(6);
        // An empty or non-numeric department reads as 0.
        r.department = q.text(7).toInt();
    }
    q.close();
    // The commit closes the read transaction on the main connection.
    db.main().commit();
    return r;
}

} // namespace

// No error stores 0. An error stores its code, or 1 when the code is 0, so a failed print is never
// stored as 0.
int PaymentCorrection::storedCode(const PrintOutcome& o)
{
    if (o.error() == 0)
        return 0;
    return o.code != 0 ? o.code : 1;
}

// Printing is allowed in the current shift while repprn is off, or with any driver that is not
// fiscal. Saving needs edit mode and a role other than "3", and is also denied to role "2" while
// pmntedt is set. When printing is denied, printRefusal names which condition blocked it: repprn
// when it is on, otherwise the shift mode.
RecordAccess RecordAccess::of(const WorkingState& ws, bool edit, bool current_shift)
{
    RecordAccess a;
    a.print = (!ws.repprn && current_shift) || !is_fiscal(ws.fr_driver);
    a.save = edit && ws.cur_role != QLatin1String("3") && !(ws.cur_role == QLatin1String("2") && ws.pmntedt);
    if (!a.print)
        a.printRefusal = ws.repprn ? QStringLiteral("Повторная печать чека на регистраторе отключена (настройка «repprn»).")
                                   : QStringLiteral("Печать чека возможна только в режиме «Платежи текущей смены».");
    return a;
}

// When the export date can no longer be edited, the actual export date is appended after ", факт.
// выгр. ".
QString PaymentRecord::actualExportText() const
{
    return exportDateEditable() ? QString() : QStringLiteral(", факт. выгр. ") + exported_dat;
}

// Each payee comes with its code and a label made of the payee name and its account in
// parentheses, ordered by name and then account.
std::vector<PaymentRecord::Payee> PaymentRecord::payeesOf(Database& db, const QString& kod_srv)
{
    std::vector<Payee> out;
    Query q(db.main(), QStringLiteral("SELECT ORGN.KOD_ORG,SPAYEE||' ('||ACC||')' FROM ORGN INNER JOIN ORG_SRV ON "
                                      "ORG_SRV.KOD_ORG=ORGN.KOD_ORG WHERE ORG_SRV.KOD_SRV=:KOD_SRV ORDER BY SPAYEE,ACC;"));
    q.setParam(QStringLiteral("KOD_SRV"), kod_srv);
    for (q.open(); !q.eof(); q.next())
        out.push_back({q.text(0), q.text(1)});
    q.close();
    return out;
}

// Returns a record with found false when no payment has this uid. The reads below use column
// positions, so the SELECT list and the i++ order must change together.
PaymentRecord PaymentRecord::load(Database& db, const QString& uid)
{
    PaymentRecord r;
    r.uid = uid;
    QString comType;
    {
        Query q(db.main(), QStringLiteral(
                               "SELECT P.COM_UID, P.FR_UID, P.KOD_SRV, S.PRIM, P.CLNT_ID, P.FIO, P.PRNSTAT, P.AB_NOM, "
                               "P.PHONE, P.BARCD_NUM, P.MES, P.ADR, P.PMNT_CM, P.PODR, P.SUM_PRIH, P.DAT, P.TIM, O.OPER, "
                               "P.EXP_DATE, P.EXP_UID, E.DAT AS EXPORTED, P.COM_TYPE, S.CHECK2, "
                               "P.CNTR1, P.CNTR2, P.CNTR3, P.CNTR4, P.CNTR5, P.CNTR6, P.CNTR7, P.CNTR8, P.CNTR9, P.CNTR10, "
                               "P.EXP1, P.EXP2, P.EXP3, P.EXP4, P.EXP5, FR.TXT1 "
                               "FROM PAYMENTS P LEFT JOIN SERVICE S ON S.KOD_SRV=P.KOD_SRV "
                               "LEFT JOIN OPERATOR O ON O.OPER_NOM=P.OPER_NOM LEFT JOIN EXPRT E ON E.EXP_UID=P.EXP_UID "
                               "LEFT JOIN FR ON FR.FR_UID=P.FR_UID WHERE P.UID=:UID"));
        q.setParam(QStringLiteral("UID"), uid);
        q.open();
        if (q.eof())
            return r;
        r.found = true;
        int i = 0;
        r.com_uid = q.text(i++);
        r.fr_uid = q.text(i++);
        r.kod_srv = q.text(i++);
        r.service_name = q.text(i++);
        r.clnt_id = q.text(i++);
        // The name is cut to 50 characters and the address below to 100.
        r.fio = q.text(i++).left(50);
        r.prnstat = q.text(i++);
        r.ab_nom = q.text(i++);
        r.phone = q.text(i++);
        r.barcd_num = q.text(i++);
        r.mes = q.text(i++);
        r.adr = q.text(i++).left(100);
        r.pmnt_cm = q.text(i++);
        r.podr = q.text(i++);
        r.sum = q.amount(i++);
        r.dat = q.text(i++);
        r.tim = q.text(i++);
        r.oper = q.text(i++);
        r.exp_date = q.text(i++);
        r.exp_uid = q.text(i++);
        // A payment counts as exported when it carries an export uid.
        r.exported = !r.exp_uid.isEmpty();
        r.exported_dat = q.text(i++);
        comType = q.text(i++);
        r.check2 = q.text(i++);
        for (int k = 0; k < 10; ++k)
            r.counters << q.text(i++);
        for (int k = 0; k < 5; ++k)
            r.extra << q.text(i++);
        r.receipt_text = q.text(i++);
        q.close();
    }
    {
        // Reads the commission payment through com_uid; with no commission row, nothing matches.
        Query c(db.main(), QStringLiteral("SELECT P.SUM_PRIH, P.KOD_SRV, S.DEBET FROM PAYMENTS P LEFT JOIN SERVICE S "
                                          "ON S.KOD_SRV=P.KOD_SRV WHERE P.UID=:UID"));
        c.setParam(QStringLiteral("UID"), r.com_uid);
        c.open();
        if (!c.eof()) {
            r.commission = c.amount(0);
            r.commission_kod_srv = c.text(1);
            // A non-empty COM_TYPE decides on its own ("0" means internal). An empty one falls
            // back to whether the service has a DEBET value.
            r.internal_commission = comType.isEmpty() ? !c.text(2).isEmpty() : comType == QLatin1String("0");
        } else {
            r.internal_commission = comType == QLatin1String("0");
        }
        c.close();
    }
    {
        Query q(db.main(), QStringLiteral("SELECT NALPRD, STATPLAT, OSNPLAT, DATAND, INN, TIPNP, KBK, OKATO, N_PLAT, "
                                          "NOM_PP, LS, UIP, KOD_ORG FROM PP WHERE UID=:UID"));
        q.setParam(QStringLiteral("UID"), uid);
        q.open();
        if (!q.eof()) {
            int i = 0;
            // The pointer order must match the SELECT columns. NOM_PP is read into nom_pp here.
            for (QString* f : {&r.nalprd, &r.statplat, &r.osnplat, &r.datand, &r.inn, &r.tipnp, &r.kbk, &r.okato,
                               &r.n_plat, &r.nom_pp, &r.ls, &r.uip, &r.kod_org})
                *f = q.text(i++);
        }
        q.close();
    }
    {
        // Every department from BIS, sorted, for the department choice.
        Query q(db.main(), QStringLiteral("SELECT PODR FROM BIS ORDER BY PODR;"));
        for (q.open(); !q.eof(); q.next())
            r.departments << q.text(0);
        q.close();
    }
    r.payees = payeesOf(db, r.kod_srv);
    return r;
}

PaymentCorrection::PaymentCorrection(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                                     FiscalRegisterSession& reg, FiscalReconciliation& reconciliation)
    : ws_(ws), db_(db), utils_(utils), log_(log), dialogs_(dialogs), reg_(reg), reconciliation_(reconciliation)
{
}

void PaymentCorrection::log(const QString& text) { log_.writelog(text); }

// Returns false, with nothing written, when the checks fail or the transaction is rolled back.
// Otherwise it returns true, whatever happens to the account row update.
bool PaymentCorrection::save(const PaymentRecord& loaded, const PaymentRecord& e)
{
    // what the database would refuse, told before anything is written
    QStringList errors;
    QDate expDate;
    if (loaded.exportDateEditable() && !e.exp_date.trimmed().isEmpty()) {
        // A date such as "31.02.2024" fails to parse and is reported. The date is checked only
        // when it can still be edited and is not blank.
        expDate = QDate::fromString(e.exp_date.trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!expDate.isValid())
            errors << QStringLiteral("Неверная дата в поле \"План выгр.\": ") + e.exp_date;
    }
    // Up to 18 digits with an optional minus sign, which fits a 64-bit integer.
    static const QRegularExpression integer(QStringLiteral("^-?\\d{1,18}$"));
    for (int k = 0; k < e.counters.size(); ++k)
        if (!e.counters[k].trimmed().isEmpty() && !integer.match(e.counters[k].trimmed()).hasMatch())
            errors << QStringLiteral("Показание счетчика %1 должно быть целым числом.").arg(k + 1);
    if (!errors.isEmpty()) {
        // All problems are shown together in one message.
        dialogs_.message(errors.join(QLatin1Char('\n')), QString(), UserDialogs::Icon::Warning);
        return false;
    }

    // A print status of "1" is stored as "2"; any other value is kept as it is.
    const QString prnstat = e.prnstat == QLatin1String("1") ? QStringLiteral("2") : e.prnstat;
    Transaction& tr = db_.main();
    // The queries stay alive in this list until after the commit, so db_log can journal exactly
    // the statements that were committed. The statements of steps 2 and 3 are not journaled.
    std::vector<std::pair<std::unique_ptr<Query>, QString>> done; // statements to journal, with their table
    try {
        // 1. the payment
        QString sql = QStringLiteral("UPDATE PAYMENTS SET FIO=:FIO, PRNSTAT=:PRNSTAT, PMNT_CM=:PMNT_CM, KOD_SRV=:KOD_SRV, "
                                     "AB_NOM=:AB_NOM, PHONE=:PHONE, BARCD_NUM=:BARCD_NUM, MES=:MES, ");
        for (int k = 1; k <= 10; ++k)
            sql += QStringLiteral("CNTR%1=:CNTR%1, ").arg(k);
        for (int k = 1; k <= 5; ++k)
            sql += QStringLiteral("EXP%1=:EXP%1, ").arg(k);
        sql += QStringLiteral("CLNT_ID=:CLNT_ID, ");
        // The export date is written only while it is editable, so a fixed date is left untouched.
        if (loaded.exportDateEditable())
            sql += QStringLiteral("EXP_DATE=:EXP_DATE, ");
        sql += QStringLiteral("ADR=:ADR WHERE UID=:UID;");
        auto q1 = std::make_unique<Query>(tr, sql);
        q1->setParam(QStringLiteral("FIO"), textOrNull(e.fio));
        q1->setParam(QStringLiteral("PRNSTAT"), textOrNull(prnstat));
        q1->setParam(QStringLiteral("PMNT_CM"), textOrNull(e.pmnt_cm));
        q1->setParam(QStringLiteral("KOD_SRV"), e.kod_srv);
        q1->setParam(QStringLiteral("AB_NOM"), textOrNull(e.ab_nom));
        q1->setParam(QStringLiteral("PHONE"), textOrNull(e.phone));
        q1->setParam(QStringLiteral("BARCD_NUM"), textOrNull(e.barcd_num));
        q1->setParam(QStringLiteral("MES"), textOrNull(e.mes));
        for (int k = 0; k < 10; ++k)
            q1->setParam(QStringLiteral("CNTR%1").arg(k + 1), textOrNull(e.counters.value(k).trimmed()));
        for (int k = 0; k < 5; ++k)
            q1->setParam(QStringLiteral("EXP%1").arg(k + 1), textOrNull(e.extra.value(k)));
        q1->setParam(QStringLiteral("CLNT_ID"), textOrNull(e.clnt_id));
        if (loaded.exportDateEditable())
            q1->setParam(QStringLiteral("EXP_DATE"), expDate.isValid() ? QVariant(expDate) : QVariant());
        q1->setParam(QStringLiteral("ADR"), textOrNull(e.adr));
        q1->setParam(QStringLiteral("UID"), e.uid);
        q1->execute();
        done.emplace_back(std::move(q1), QStringLiteral("PAYMENTS"));

        // 2. the commission row under the commission service of the (new) service
        if (!loaded.com_uid.isEmpty()) {
            QString kodK;
            {
                Query k(tr, QStringLiteral("SELECT KOD_K FROM SERVICE WHERE KOD_SRV=:KOD_SRV"));
                k.setParam(QStringLiteral("KOD_SRV"), e.kod_srv);
                k.open();
                if (!k.eof())
                    kodK = k.text(0);
                k.close();
            }
            // The commission row moves to the commission service (KOD_K) of the payment's new
            // service. If that service has none, the row keeps its service and the case is logged.
            if (!kodK.isEmpty()) {
                Query q(tr, QStringLiteral("UPDATE PAYMENTS SET KOD_SRV=:KOD_K WHERE UID=:UID"));
                q.setParam(QStringLiteral("KOD_K"), kodK);
                q.setParam(QStringLiteral("UID"), loaded.com_uid);
                q.execute();
            } else {
                log(QStringLiteral("Услуга ") + e.kod_srv + QStringLiteral(" без услуги комиссии, комиссия платежа ")
                    + loaded.com_uid + QStringLiteral(" оставлена без изменений"));
            }
        }

        // 3. the receipt row
        if (!loaded.fr_uid.isEmpty()) {
            Query q(tr, QStringLiteral("UPDATE FR SET TXT=:TXT, TXT1=:TXT1 WHERE FR_UID=:FR_UID"));
            // The receipt text takes the service name from the edited record.
            q.setParam(QStringLiteral("TXT"), e.service_name);
            q.setParam(QStringLiteral("TXT1"), textOrNull(e.receipt_text));
            q.setParam(QStringLiteral("FR_UID"), loaded.fr_uid);
            q.execute();
        }

        // 4. the department and the exported flag of the payment and its commission row
        auto q4 = std::make_unique<Query>(
            tr, QStringLiteral("UPDATE PAYMENTS SET ") + (e.exported ? QString() : QStringLiteral("EXP_UID=Null, "))
                    + QStringLiteral("PODR=:PODR WHERE UID=:UID OR UID=:UID1;"));
        q4->setParam(QStringLiteral("PODR"), textOrNull(e.podr));
        q4->setParam(QStringLiteral("UID"), e.uid);
        q4->setParam(QStringLiteral("UID1"), loaded.com_uid);
        q4->execute();
        done.emplace_back(std::move(q4), QStringLiteral("PAYMENTS"));

        // 5. the budget details
        auto q5 = std::make_unique<Query>(
            tr, QStringLiteral("UPDATE PP SET NALPRD=:NALPRD, STATPLAT=:STATPLAT, OSNPLAT=:OSNPLAT, DATAND=:DATAND, "
                               "INN=:INN, TIPNP=:TIPNP, KBK=:KBK, OKATO=:OKATO, KOD_ORG=:KOD_ORG, LS=:LS, UIP=:UIP, "
                               "N_PLAT=:N_PLAT WHERE UID=:UID;"));
        const std::pair<const char*, const QString*> pp[] = {
            {"NALPRD", &e.nalprd}, {"STATPLAT", &e.statplat}, {"OSNPLAT", &e.osnplat}, {"DATAND", &e.datand},
            {"INN", &e.inn},       {"TIPNP", &e.tipnp},       {"KBK", &e.kbk},         {"OKATO", &e.okato},
            {"LS", &e.ls},         {"UIP", &e.uip},           {"N_PLAT", &e.n_plat}};
        for (const auto& [name, value] : pp)
            q5->setParam(QString::fromLatin1(name), textOrNull(*value));
        q5->setParam(QStringLiteral("KOD_ORG"), textOrNull(e.kod_org));
        q5->setParam(QStringLiteral("UID"), e.uid);
        q5->execute();
        done.emplace_back(std::move(q5), QStringLiteral("PP"));
        // Any DbError in steps 1–5 rolls back all of them.
        tr.commit();
    } catch (const DbError& err) {
        tr.rollback();
        log(QStringLiteral("Исправление платежа ") + e.uid + QStringLiteral(", ошибка: ") + err.message());
        dialogs_.message(QStringLiteral("Изменения платежа не сохранены. ") + err.userText(), QString(),
                         UserDialogs::Icon::Error);
        return false;
    }
    // Journaled only after the commit succeeded.
    for (auto& [q, table] : done)
        utils_.db_log(*q, table);

    // 6. the account row follows the corrected numbers; it may be no account at all
    if (e.ab_nom != loaded.ab_nom || e.phone != loaded.phone || e.barcd_num != loaded.barcd_num) {
        commit_or_rollback(tr, log_, QStringLiteral("Изменение лицевого счета платежа ") + e.uid + QStringLiteral(", ошибка: "), [&] {
            Query q(tr, QStringLiteral("UPDATE LS SET NOM_AB=:AB_NOM, PHONE_NUM=:PHONE, BARCD_NUM=:BARCD_NUM WHERE "
                                       "COALESCE(NOM_AB,'')=:NAB AND COALESCE(PHONE_NUM,'')=:PHN AND "
                                       "COALESCE(BARCD_NUM,'')=:BCN AND KOD_SRV=:KOD_SRV;"));
            q.setParam(QStringLiteral("AB_NOM"), e.ab_nom);
            q.setParam(QStringLiteral("PHONE"), e.phone);
            q.setParam(QStringLiteral("BARCD_NUM"), e.barcd_num);
            q.setParam(QStringLiteral("NAB"), loaded.ab_nom);
            q.setParam(QStringLiteral("PHN"), loaded.phone);
            q.setParam(QStringLiteral("BCN"), loaded.barcd_num);
            q.setParam(QStringLiteral("KOD_SRV"), loaded.kod_srv);
            q.execute();
        });
    }
    return true;
}

// Returns Unknown when the journal cannot tell. A journaled receipt is Registered only when its
// payment mark is 1. A receipt the journal never saw is judged by its stored ERR code.
PaymentCorrection::Earlier PaymentCorrection::earlierReceipt(const QString& fr_uid, const QString& err)
{
    // the receipt's journaled prints (by its FR_UID, as the visit's confirmation prints it) tell whether a
    // sale stands; a receipt the journal does not know is told by its stored code
    const ReceiptStanding st = receipt_standing(reconciliation_.journal(), fr_uid);
    if (st.unknown())
        return Earlier::Unknown;
    if (st.journaled)
        return st.payment == 1 ? Earlier::Registered : Earlier::NotRegistered;
    return stored_code_registered(err) ? Earlier::Registered : Earlier::NotRegistered;
}

PrintOutcome PaymentCorrection::printStoringCode(const ReceiptData& rd, const QString& fr_uid, ReceiptData::Part part,
                                                 std::optional<PrintOutcome>* commission, bool noneStands)
{
    // Prepared once and reused by the callback for every outcome; FR.ERR is overwritten by each
    // outcome in turn.
    Query upd(db_.main(), QStringLiteral("UPDATE FR SET ERR=:ERR WHERE FR_UID=:FR_UID"));
    bool recorded = false;
    int outcomes = 0;
    const PrintOutcome o = print_receipt_journaled(
        reconciliation_, *reg_.printer(), rd, fr_uid, part,
        [&](Transaction&, const PrintOutcome& po) {
            // the first outcome is the payment's receipt; the commission receipt's follows it
            const bool paymentReceipt = outcomes++ == 0 && part != ReceiptData::Part::Commission;
            // When no earlier sale stands and the new payment receipt did not register, ERR is set
            // to "1" so the payment counts as unprinted. Otherwise the outcome's stored code is
            // written.
            const bool unprinted = noneStands && paymentReceipt && !po.registered();
            upd.setParam(QStringLiteral("ERR"), unprinted ? QStringLiteral("1") : QString::number(storedCode(po)));
            upd.setParam(QStringLiteral("FR_UID"), fr_uid);
            upd.execute();
            recorded = true;
        },
        commission);
    // Journaled only if at least one outcome was written.
    if (recorded)
        utils_.db_log(upd, QStringLiteral("FR"));
    return o;
}

PaymentCorrection::Reprint PaymentCorrection::printMissingCommission(const QString& uid, const QString& fr_uid,
                                                                      const ReceiptData& rd)
{
    // The amount is reformatted through Money, and an unparsable amount reads as 0.
    const QString sum = Money::parseOr0(rd.commission).toString();
    log(QStringLiteral("Печать чека комиссии. Платеж №") + uid);
    FiscalPrinter* printer = reg_.printer();
    // The commission receipt prints without the memo lines of the payment.
    printer->receipt_extra_lines.clear();
    // No commission slot is passed, since this print is only the commission receipt.
    const PrintOutcome c = printStoringCode(rd, fr_uid, ReceiptData::Part::Commission, nullptr);
    reg_.fr_disconnect();
    QString text;
    // An unknown outcome leaves the receipt to later reconciliation. A refusal shows its code and
    // asks for another reprint. Only a registered receipt returns Printed.
    if (c.state == PrintOutcome::State::Unknown)
        text = QStringLiteral("ФР не ответил: неизвестно, напечатан ли чек комиссии на сумму ") + sum
               + QStringLiteral(". Чек будет сверен с ФР при следующей печати и при запуске.");
    else if (!c.registered())
        text = QStringLiteral("Чек комиссии на сумму ") + sum + QStringLiteral(" не напечатан (код ") + QString::number(c.code)
               + QStringLiteral("). Повторите «Печать чека».");
    if (text.isEmpty())
        return Reprint::Printed;
    log(text);
    dialogs_.message(text, QString(), UserDialogs::Icon::Error);
    return Reprint::Stopped;
}

PaymentCorrection::Reprint PaymentCorrection::reprint(const QString& uid, const QString& fr_uid)
{
    const ReceiptRow r = readReceipt(db_, fr_uid);
    // A receipt with no joined payment and service row stops without any message.
    if (!r.found)
        return Reprint::Stopped;
    // The sum and the commission are added for the return, for example 100.00 + 2.50 = 102.50; an
    // unparsable value counts as 0.
    const Money total = Money::parseOr0(r.sm) + Money::parseOr0(r.com);
    ReceiptData rd;
    rd.text = r.txt;
    rd.amount = r.sm;
    rd.commission = r.com;
    rd.last = true;
    rd.department = r.department;
    rd.uid = uid;
    rd.check2 = r.check2;
    rd.receipt_mode = r.rcpt == QLatin1String("1");
    // doc_type 0 is the sale; the return below uses 2.
    rd.doc_type = 0;
    FiscalPrinter* printer = reg_.printer();
    // a payment whose commission prints as a receipt of its own: a group whose payment receipt stands and
    // whose commission receipt is missing gets that one alone, offered as such
    const bool split = printer && printer->separateCommission(rd);
    const QString comSum = Money::parseOr0(r.com).toString();
    auto missingCommission = [&] {
        try {
            // Asked twice: once to pick the question, and again after any reconciliation. A
            // DbError is logged and counts as nothing missing.
            return split && receipt_standing(reconciliation_.journal(), fr_uid).commissionMissing();
        } catch (const DbError& e) {
            log(QStringLiteral("Повторная печать чека, ошибка: ") + e.message());
            return false;
        }
    };
    if (missingCommission()) {
        const QString question = QStringLiteral("Чек комиссии на сумму ") + comSum + QStringLiteral(" по платежу ") + uid
                                 + QStringLiteral(" не напечатан. Напечатать его?");
        log(question);
        if (!dialogs_.askYesNo(question))
            return Reprint::Declined;
    } else {
        log(QStringLiteral("Повторная печать чека. Код результата предыдущей распечатки: ") + r.err);
        if (!dialogs_.askYesNo(QStringLiteral("Распечатать чек? Предыдущая распечатка завершилась с кодом: ") + r.err
                               + QStringLiteral(" (0 - без ошибок)")))
            return Reprint::Declined;
        log(QStringLiteral("Повторная печать"));
    }
    const int connected = reg_.fr_connect();
    // A non-zero connect code stops before anything is printed or recorded.
    if (connected != 0) {
        reg_.fr_disconnect();
        dialogs_.message(QStringLiteral("Чек не напечатан: нет связи с фискальным регистратором (код ")
                             + QString::number(connected) + QStringLiteral(")."),
                         QString(), UserDialogs::Icon::Error);
        return Reprint::Stopped;
    }
    log(QStringLiteral("Подтверждена повторная печать. Платеж №") + uid);
    // Each stop disconnects the register, logs the text and shows it as an error.
    auto stop = [&](const QString& text) {
        reg_.fr_disconnect();
        log(text);
        dialogs_.message(text, QString(), UserDialogs::Icon::Error);
        return Reprint::Stopped;
    };

    bool returned = false;
    try {
        // the journal's open entries are settled with the register first: what it says stands decides
        const bool mayReturn = !ws_.noret && !is_win_printer(ws_.fr_driver);
        // When neither a return nor a split is possible, the earlier receipt is not looked up and
        // counts as not registered.
        Earlier earlier = Earlier::NotRegistered;
        if (mayReturn || split) {
            earlier = earlierReceipt(fr_uid, r.err);
            // Only a fiscal driver is reconciled before the second lookup; an answer still unknown
            // stops the reprint.
            if (earlier == Earlier::Unknown && is_fiscal(ws_.fr_driver)) {
                reconciliation_.reconcile();
                earlier = earlierReceipt(fr_uid, r.err);
            }
            if (earlier == Earlier::Unknown)
                return stop(QStringLiteral("Чек не напечатан: неизвестно, зарегистрирован ли на ФР предыдущий чек платежа ")
                            + uid + QStringLiteral(". Проверьте ФР."));
        }
        // When the payment receipt stands and only its commission receipt is missing, only that
        // receipt is printed.
        if (missingCommission())
            return printMissingCommission(uid, fr_uid, rd);
        if (mayReturn && earlier == Earlier::Registered) {
            log(QStringLiteral("Возврат."));
            ReceiptData ret = rd;
            // The return carries no uid, check2 "0", receipt mode and doc_type 2. The memo lines
            // still print on it.
            ret.uid.clear();
            ret.check2 = QStringLiteral("0");
            ret.receipt_mode = true;
            ret.doc_type = 2;
            printer->receipt_extra_lines = memoLines(r.txt1);
            // the return takes the payment's receipt off the register: until the new one stands the
            // payment counts as unprinted
            const PrintOutcome o = reconciliation_.print(ret, QStringLiteral("return"), fr_uid, total,
                                                         [&](Transaction& tr, const PrintOutcome& ro) {
                                                             // completeReturn runs inside the journal's
                                                             // transaction and only when the return registered.
                                                             if (ro.registered())
                                                                 UnprintedReceipts::completeReturn(tr, fr_uid);
                                                         });
            returned = o.registered();
            // A failed return stops before the new sale, so the payment is never registered twice.
            if (!o.registered())
                return stop(QStringLiteral("Чек возврата не напечатан (код ") + QString::number(o.code)
                            + QStringLiteral("). Новый чек не печатается, чтобы платеж не был зарегистрирован на ФР дважды."));
        }

        // the reprint number
        const QString number = utils_.genid(QStringLiteral("GEN_REPPRN_ID"));
        if (number.isEmpty())
            return stop(QStringLiteral("Чек не напечатан: не удалось получить номер повторной печати."));
        log(QStringLiteral("Печать чека. Номер повторной печати ") + number);
        {
            Query q(db_.main(), QStringLiteral("insert into repprn (id, uid, oper_nom, sm) values (:id, :uid, :oper_nom,:sm)"));
            q.setParam(QStringLiteral("id"), number);
            q.setParam(QStringLiteral("uid"), uid);
            q.setParam(QStringLiteral("oper_nom"), ws_.cur_oper_nom);
            q.setParam(QStringLiteral("sm"), r.sm);
            q.execute();
            // The reprint row is committed before printing, so it stays recorded even if the print
            // then fails.
            db_.main().commit();
        }

        // the sale (a group: the payment's receipt and the commission receipt, each its own operation), its
        // code stored with each outcome
        printer->receipt_extra_lines = memoLines(r.txt1) << QStringLiteral("N") + number;
        std::optional<PrintOutcome> commission;
        // noneStands is true after a registered return, or when the lookup found the earlier sale
        // not registered. In that case a failed payment receipt is stored as ERR "1".
        const bool noneStands = returned || ((mayReturn || split) && earlier == Earlier::NotRegistered);
        const PrintOutcome sale = printStoringCode(rd, fr_uid, ReceiptData::Part::Group, &commission, noneStands);
        printer->receipt_extra_lines.clear();
        const QString done = returned ? QStringLiteral("Чек возврата напечатан, ") : QString();
        if (sale.state == PrintOutcome::State::Unknown)
            return stop(done + QStringLiteral("ФР не ответил: неизвестно, напечатан ли новый чек. Чек будет сверен с ФР при "
                                              "следующей печати и при запуске."));
        // A skipped payment receipt counts as done, the same as a registered one.
        if (!sale.registered() && !sale.skipped)
            return stop((returned ? QStringLiteral("Чек возврата напечатан, новый чек не напечатан (код ")
                                  : QStringLiteral("Новый чек не напечатан (код "))
                        + QString::number(sale.code) + QStringLiteral("). Повторите «Печать чека»."));
        const QString paymentDone = returned ? QStringLiteral("Чек возврата и новый чек платежа напечатаны")
                                             : QStringLiteral("Новый чек платежа напечатан");
        if (commission && commission->state == PrintOutcome::State::Unknown)
            return stop(paymentDone + QStringLiteral(". ФР не ответил: неизвестно, напечатан ли чек комиссии на сумму ")
                        + comSum + QStringLiteral(". Чек будет сверен с ФР при следующей печати и при запуске."));
        // Reprinting later reaches the missing-commission path, so only the commission receipt is
        // printed then.
        if (commission && !commission->registered())
            return stop(paymentDone + QStringLiteral(", чек комиссии на сумму ") + comSum
                        + QStringLiteral(" не напечатан (код ") + QString::number(commission->code)
                        + QStringLiteral("). Повторите «Печать чека»: будет напечатан только чек комиссии."));
        reg_.fr_disconnect();
    } catch (const DbError& e) {
        // The main transaction is rolled back before the error is shown.
        db_.main().rollback();
        return stop(QStringLiteral("Повторная печать чека, ошибка: ") + e.userText());
    }
    return Reprint::Printed;
}

// Day and year are zero-padded around the month name, so 5 March 2024 gives "05.Март.2024". An
// invalid date gives an empty string.
QString PaymentCorrection::longDate(const QDate& d)
{
    static const char* const months[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                         "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    if (!d.isValid())
        return QString();
    return QStringLiteral("%1.%2.%3")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QString::fromUtf8(months[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

// Returns no lines when the payment is missing or its service row is absent, because of the inner
// join. The subquery reads the sum of the commission row.
QStringList PaymentCorrection::transferOrderLines(const QString& uid, bool internal_commission)
{
    Query q(db_.main(), QStringLiteral(
                            "select payments.dat, payments.fio, payments.adr, payments.ab_nom, payments.sum_prih, "
                            "(select sum_prih from payments as pmnts where uid=payments.com_uid),pp.kbk,pp.okato, "
                            "orgn.payee, orgn.acc, orgn.bik, orgn.bank, orgn.cacc,service.rek "
                            "from payments "
                            "inner join service on service.kod_srv=payments.kod_srv "
                            "left join pp on pp.uid=payments.uid "
                            "left join orgn on orgn.kod_org=pp.kod_org "
                            "where payments.uid=:uid"));
    q.setParam(QStringLiteral("uid"), uid);
    q.open();
    if (q.eof()) {
        q.close();
        db_.main().commit();
        return {};
    }
    const QDate dat = q.date(0);
    const QString fio = q.text(1), adr = q.text(2), abNom = q.text(3);
    const Money sum = q.amount(4);
    // An internal commission prints as 0.00; otherwise the commission row's sum is printed with a
    // dot separator.
    const QString commission = internal_commission ? QStringLiteral("0.00") : q.amount(5).text(QLatin1Char('.'));
    const QString kbk = q.text(6), okato = q.text(7);
    QString payee = q.text(8), acc = q.text(9), bik = q.text(10), bank = q.text(11), cacc = q.text(12);
    const QStringList rek = q.text(13).split(QLatin1Char('`'));
    q.close();
    db_.main().commit();
    // payee details the payee row lacks come from the service's details
    QString* fromRek[] = {&payee, &acc, &bik, &cacc, &bank};
    for (int i = 0; i < 5; ++i)
        if (fromRek[i]->isEmpty())
            *fromRek[i] = rek.value(i);

    QStringList lines;
    lines << QStringLiteral("РАСПОРЯЖЕНИЕ НА ПЕРЕВОД N ") + uid << QStringLiteral("   ") << longDate(dat)
          << QStringLiteral("Клиент: ") + fio << QStringLiteral("Адрес: ") + adr;
    // The account, KBK and OKATO lines appear only when they have a value. The spacer lines hold
    // three spaces.
    if (!abNom.isEmpty())
        lines << QStringLiteral("Лиц.счет: ") + abNom;
    lines << QStringLiteral("Сумма: ") + sum.text(QLatin1Char('.')) + QStringLiteral(" руб.")
          << QStringLiteral("Вознаграждение: ") + commission + QStringLiteral(" руб.") << QStringLiteral("   ")
          << QStringLiteral("Получатель: ") + payee << QStringLiteral("Счет получателя: ") + acc;
    if (!kbk.isEmpty())
        lines << QStringLiteral("КБК: ") + kbk;
    if (!okato.isEmpty())
        lines << QStringLiteral("ОКТМО: ") + okato;
    lines << QStringLiteral("БИК: ") + bik << QStringLiteral("К/сч: ") + cacc << QStringLiteral("Банк: ") + bank
          << QStringLiteral("   ") << QStringLiteral("   ") << QStringLiteral("Подпись клиента: _______________________");
    return lines;
}

// Returns -1 when there is nothing to print; otherwise it returns the code from print_text.
int PaymentCorrection::printTransferOrder(const QString& uid, bool internal_commission)
{
    const QStringList lines = transferOrderLines(uid, internal_commission);
    if (lines.isEmpty())
        return -1;
    log(QStringLiteral("Распоряжение"));
    reg_.fr_connect();
    FiscalPrinter* p = reg_.printer();
    p->document_lines = lines;
    const int code = p->print_text(false);
    reg_.fr_disconnect();
    return code;
}

bool PaymentCorrection::printPaymentDocument(const QString& uid, const QString& fr_uid)
{
    const ReceiptRow r = readReceipt(db_, fr_uid);
    // Returns false when the receipt row is missing or the user declines. Otherwise it returns
    // true after the slip print has run.
    if (!r.found || !dialogs_.askYesNo(QStringLiteral("Распечатать ПД?")))
        return false;
    log(QStringLiteral("Повторная печать ПД."));
    reg_.fr_connect();
    FiscalPrinter* p = reg_.printer();
    p->receipt_extra_lines = memoLines(r.txt1);
    int code = 0;
    // The check2 and receipt-mode flags are on only when the stored value is "1".
    p->reprint_slip(r.txt, r.sm, r.com, uid, r.check2 == QLatin1String("1"), code, r.rcpt == QLatin1String("1"));
    reg_.fr_disconnect();
    return true;
}

// An existing client id is kept; only an empty one draws a new id from clnt_id_gen.
QString PaymentCorrection::clientIdForIdentification(const QString& clnt_id)
{
    if (!clnt_id.isEmpty())
        return clnt_id;
    return utils_.genid(QStringLiteral("clnt_id_gen"));
}

} // namespace kvp::payment
