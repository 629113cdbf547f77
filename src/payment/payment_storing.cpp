/*
 * Records one payment at the cashier's desk. `store` first refuses a debt already paid in this
 * visit or input that fails validation, then sets a savepoint and calls `run`. `run` passes one
 * `Work` through its steps in a fixed order: client, address, counters, account rows, KBK, ids,
 * online payment, texts, receipt row, payment rows, then the pending line. Each step that
 * overwrites or creates a row first records how to undo it as a `RowRestore`, and `restore_rows`
 * replays these when the pending line is cancelled. `Refused`, `Stale` or `DbError` roll back to
 * the savepoint, so only this store's writes are undone. Prepared statements are cached by SQL
 * text, and `currentSql_` names the statement to log when one fails.
 */
#include "payment/payment_storing.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "import/address_lookup.h"
#include "payment/commission_calculator.h"
#include "payment/payment_entry.h"
#include "payment/payment_parameters.h"
#include "payment/payment_validation.h"
#include "payment/provider_gateway.h"
#include "payment/provider_payments.h"
#include "base/device_journal.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

const QString kCaption = QStringLiteral("Прием платежей.");
// Savepoint name used by `store` for SAVEPOINT, ROLLBACK TO and RELEASE, so a failed store undoes
// only its own writes and leaves earlier writes of the shared entry transaction in place.
const QString kSavepoint = QStringLiteral("KVP_STORE");

const char* kClientSql = "update idntf set sotr=:sotr";
// %1 is the counter column, which `storeCounters` limits to day_val, night_val or max_val; the
// reading's export link is cleared and TOEXP is set from the value.
const char* kCounterSql = "update counters set %1 = :vl, val_dt = :val_dt, ext_id = Null, toexp = :toexp where id = :id";
// Multi-account upsert keyed on the four account columns; unlike the single form it leaves
// KOD_ORG, EXP1-5, TARIF and EXT_ID as they are.
const char* kLsMultiSql =
    "update or insert into ls (CLNT_ID,ADR_ID,KOD_SRV,NOM_AB,PHONE_NUM,POK_SCH1,POK_SCH2,POK_SCH3,POK_SCH4,POK_SCH5,"
    "POK_SCH6,POK_SCH7,POK_SCH8,POK_SCH9,POK_SCH10,ABON,BARCD_NUM,SUM_USL)\n"
    "values (:CLNT_ID,:ADR_ID,:KOD_SRV,:NOM_AB,:PHONE_NUM,:POK_SCH1,:POK_SCH2,:POK_SCH3,:POK_SCH4,:POK_SCH5,"
    ":POK_SCH6,:POK_SCH7,:POK_SCH8,:POK_SCH9,:POK_SCH10,:ABON,:BARCD_NUM,:SUM_USL)\n"
    "matching (kod_srv,nom_ab,phone_num,barcd_num)";
// Single-account upsert on the same key, also writing the payee, the five extra fields and the
// tariff, and clearing EXT_ID.
const char* kLsSingleSql =
    "update or insert into ls (CLNT_ID,ADR_ID,KOD_SRV,NOM_AB,SUM_USL,PHONE_NUM,POK_SCH1,POK_SCH2,POK_SCH3,POK_SCH4,"
    "POK_SCH5,POK_SCH6,POK_SCH7,POK_SCH8,POK_SCH9,POK_SCH10,ABON,BARCD_NUM,KOD_ORG,EXP1,EXP2,EXP3,EXP4,EXP5,TARIF,"
    "EXT_ID)\n"
    "values (:CLNT_ID,:ADR_ID,:KOD_SRV,:NOM_AB,:SUM_USL,:PHONE_NUM,:POK_SCH1,:POK_SCH2,:POK_SCH3,:POK_SCH4,"
    ":POK_SCH5,:POK_SCH6,:POK_SCH7,:POK_SCH8,:POK_SCH9,:POK_SCH10,:ABON,:BARCD_NUM,:KOD_ORG,:EXP1,:EXP2,:EXP3,:EXP4,"
    ":EXP5,:TARIF,Null)\n"
    "matching (kod_srv,nom_ab,phone_num,barcd_num)";
const char* kKbkSql = "update or insert into kbk (kbk)\nvalues (:kbk)";
// The receipt row; RCPT is fixed at '1' in the SQL text, ERR is bound to "1" by `storeReceipt`.
const char* kFrSql = "insert into fr (FR_UID, TXT, SM, COM, RCPT, TXT1,RASP,ERR,PODR) values (:FR_UID, :TXT, :SM, :COM, "
                     "'1', :TXT1,:RASP,:ERR,:PODR)";
const char* kPaymentSql =
    "insert into payments (SUM_PRIH, DAT, TIM, OPER_NOM,\n"
    "KOD_SRV, FIO, ADR, UID, AB_NOM, SMENA_NOM, PODR, COM_UID,\n"
    "FR_UID, CLNT_ID, EXP_DATE, LS_ID, CNTR1, CNTR2, CNTR3, CNTR4, CNTR5, CNTR6, CNTR7, CNTR8, CNTR9, CNTR10, EXP1,\n"
    "EXP2, EXP3, EXP4, EXP5, EXP6, EXP7, EXP8, EXP9, EXP10,  PHONE,\n"
    "TRANS, F, I, O, MES, ADR_SRC, BARCD_NUM, BARCODE, COM_TYPE) values (:SUM_PRIH, :DAT, :TIM, :OPER_NOM,\n"
    ":KOD_SRV, :FIO, :ADR, :UID, :AB_NOM, :SMENA_NOM, :PODR, :COM_UID,\n"
    ":FR_UID, :CLNT_ID, :EXP_DATE, :LS_ID, :CNTR1, :CNTR2, :CNTR3, :CNTR4, :CNTR5, :CNTR6, :CNTR7, :CNTR8, :CNTR9, "
    ":CNTR10, :EXP1,\n"
    ":EXP2, :EXP3, :EXP4, :EXP5, :EXP6, :EXP7, :EXP8, :EXP9, :EXP10,  :PHONE,\n"
    ":TRANS, :F, :I, :O, :MES, :ADR_SRC, :BARCD_NUM, :BARCODE, :COM_TYPE)";
// The commission row shares date, operator, shift, department, receipt and COM_TYPE with its
// payment; `insertCommission` binds its KOD_SRV to the commission service code.
const char* kCommissionSql = "INSERT INTO PAYMENTS (SUM_PRIH,DAT,TIM,OPER_NOM,KOD_SRV,UID,SMENA_NOM,PODR,FR_UID,COM_TYPE)\n"
                             "VALUES (:SUM_PRIH,:DAT,:TIM,:OPER_NOM,:KOD_SRV,:UID,:SMENA_NOM,:PODR,:FR_UID,:COM_TYPE)";
const char* kPpSql = "insert into pp (UID, KOD_ORG, NALPRD, STATPLAT, OSNPLAT, DATAND, INN, TIPNP, KBK, OKATO, N_PLAT, "
                     "NOM_PP, LS, UIP)\n"
                     "values (:UID, :KOD_ORG, :NALPRD, :STATPLAT, :OSNPLAT, :DATAND, :INN, :TIPNP, :KBK, :OKATO, "
                     ":N_PLAT, :NOM_PP, :LS, :UIP)";
// The multi-account payment order has no UIP column; `insertPp(w, false)` picks this form.
const char* kPpMultiSql = "insert into pp (UID, KOD_ORG, NALPRD, STATPLAT, OSNPLAT, DATAND, INN, TIPNP, KBK, OKATO, "
                          "N_PLAT, NOM_PP, LS)\n"
                          "values (:UID, :KOD_ORG, :NALPRD, :STATPLAT, :OSNPLAT, :DATAND, :INN, :TIPNP, :KBK, :OKATO, "
                          ":N_PLAT, :NOM_PP, :LS)";
// Department texts: the receipt footer, and below the cash-order header, each read by `bisText`
// for the current department.
const char* kFooterSql = "select chkftr from bis where podr=:podr";
const char* kHeaderSql = "select hdr from bis where podr=:podr";

// Pads on the right with '0' characters up to `width` and never truncates: "AB" at width 5 gives
// "AB000", and a string of 5 or more characters is returned unchanged.
QString padRight(const QString& s, int width) { return s.size() >= width ? s : s + QString(width - s.size(), QLatin1Char('0')); }

// An empty key is stored as NULL.
void setKey(Query& q, const QString& name, const QString& v)
{
    if (v.isEmpty())
        q.setParamNull(name);
    else
        q.setParam(name, v);
}

// An INN of "0" counts as absent, the same as an empty one.
bool innGiven(const QString& inn) { return !inn.isEmpty() && inn != QLatin1String("0"); }

// Category "0" is the ordinary service; only its stores write account rows and clear the debts the
// edit holds.
bool s_ordinary(const PaymentParameters& p) { return p.settings().SRV_CAT == QLatin1String("0"); }

// The failure of the online payment: the provider's (or our) reason.
struct Refused {
    // Thrown inside `run`; `store` shows it as an online payment error and rolls back to the
    // savepoint.
    QString error;
};

// A row the store acts on was changed elsewhere since the window loaded it: the whole text to show.
struct Stale {
    // Thrown by `lockCounter` and `lockAccount`; `store` logs the text, shows it as a warning and
    // rolls back.
    QString text;
};

// The account row's columns a store may change, read back to put them back when the line is cancelled.
const char* kLsColumns = "CLNT_ID,ADR_ID,SUM_USL,POK_SCH1,POK_SCH2,POK_SCH3,POK_SCH4,POK_SCH5,POK_SCH6,POK_SCH7,POK_SCH8,"
                         "POK_SCH9,POK_SCH10,ABON,KOD_ORG,EXP1,EXP2,EXP3,EXP4,EXP5,TARIF,EXT_ID,RS_IMP_ID";
// the same, as read back: the import stamp in full precision
const char* kLsReadColumns = "CLNT_ID,ADR_ID,SUM_USL,POK_SCH1,POK_SCH2,POK_SCH3,POK_SCH4,POK_SCH5,POK_SCH6,POK_SCH7,POK_SCH8,"
                             "POK_SCH9,POK_SCH10,ABON,KOD_ORG,EXP1,EXP2,EXP3,EXP4,EXP5,TARIF,EXT_ID,"
                             "CAST(RS_IMP_ID AS VARCHAR(24)) AS RS_IMP_ID";
// %1 receives `kLsReadColumns`, so ls_id is field 0, SUM_USL field 3 and POK_SCH1-10 fields 4-13,
// the indices `lockAccount` reads. Callers chop " with lock" by its length, so the text must keep
// ending with it.
const char* kLsLockSql = "select ls_id,%1 from ls where kod_srv=:kod_srv and nom_ab=:nom_ab and phone_num=:phone_num "
                         "and barcd_num=:barcd_num with lock";
// The same key without a lock, used to find the ls_id of a row the upsert has just created.
const char* kLsIdSql = "select ls_id from ls where kod_srv=:kod_srv and nom_ab=:nom_ab and phone_num=:phone_num "
                       "and barcd_num=:barcd_num";
// Field 0 is the reading; `rowImage` from field 0 yields the column, val_dt, ext_id and toexp
// parameters of the restore.
const char* kCounterLockSql = "select %1, val_dt, ext_id, toexp from counters where id=:id with lock";
const char* kKbkExistsSql = "select count(*) from kbk where kbk=:kbk";

// Every `Stale` text is wrapped this way: not stored, the reason, and a request to reopen the
// account.
QString changedText(const QString& what)
{
    return QStringLiteral("Платеж не записан. ") + what + QStringLiteral(" Откройте лицевой счет заново.");
}

// The current row of `q` from field `first` on, as parameters named after its fields.
RowRestore rowImage(Query& q, const QString& sql, int first)
{
    // Parameter names are the upper-cased field names, and a NULL field becomes an empty optional
    // so the restore writes NULL back. `first` skips key fields that callers bind separately, such
    // as ls_id at field 0.
    RowRestore r;
    r.sql = sql;
    for (int i = first; i < q.fieldCount(); ++i)
        r.params.emplace_back(q.fieldInfo(i).name.toUpper(),
                              q.isNull(i) ? std::optional<QString>() : std::optional<QString>(q.text(i)));
    return r;
}

} // namespace

// `gateway` may be null; `payOnline` then refuses every service with USE_LS above 1. The address
// lookup is given a never-commit policy, so its inserts stay in the caller's transaction.
PaymentStore::PaymentStore(Database& db, const base::WorkingState& ws, Log& log, UserDialogs& dialogs, Clock& clock,
                           ProviderGateway* gateway)
    : db_(db), ws_(ws), log_(log), dialogs_(dialogs), clock_(clock), gateway_(gateway),
      addresses_(std::make_unique<import::AddressLookup>(db, log, import::CommitPolicy::never()))
{
}

PaymentStore::~PaymentStore() = default;

Query& PaymentStore::stmt(const QString& sql)
{
    // One `Query` per distinct SQL text, created on the entry transaction and reused by every
    // later store of this object.
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.insert(sql, std::make_shared<Query>(db_.entry(), sql));
    // Recorded before any execute, so a `DbError` raised while binding or opening is logged with
    // this statement.
    currentSql_ = sql;
    return **it;
}

QString PaymentStore::nextId(const QString& generator)
{
    // One increment of the named generator read through the one-row system table. Firebird
    // generators are outside transaction control, so numbers taken by a rolled-back store stay
    // used.
    Query& q = stmt(QStringLiteral("SELECT Gen_Id(\"%1\", 1) FROM RDB$DATABASE;").arg(generator));
    q.open();
    const QString id = q.text(0);
    q.close();
    return id;
}

void PaymentStore::exec(Query& q)
{
    // Recorded again here because a cached query may have been fetched by `stmt` before other
    // statements ran.
    currentSql_ = q.sql();
    q.execute();
}

void PaymentStore::logParams(Query& q)
{
    // One log line per parameter as name|value, read by position.
    const QStringList names = q.paramNames();
    for (int i = 0; i < names.size(); ++i)
        log_.writelog(names[i] + QLatin1Char('|') + q.paramText(i));
}

// Splits a full name into up to three parts, keeping only the Cyrillic letters U+0410-U+044F. A
// space or dot after a letter starts the next part, and the third such separator stops the scan.
// "Иванов И.И." gives "Иванов", "И", "И". Any other character drops out and only resets the letter
// flag, so "Петров-Водкин" stays one part, "ПетровВодкин".
std::array<QString, 3> PaymentStore::nameParts(const QString& fio)
{
    std::array<QString, 3> parts;
    size_t n = 0;
    bool afterLetter = false;
    for (QChar c : fio) {
        const char16_t u = c.unicode();
        // Ё and ё lie outside this range and are dropped.
        if (u >= 0x0410 && u <= 0x044F) { // the letters of code page 1251's codes 192-255
            parts[n] += c;
            afterLetter = true;
        } else {
            if (afterLetter && (c == QLatin1Char(' ') || c == QLatin1Char('.'))) {
                if (++n == parts.size())
                    break;
            }
            afterLetter = false;
        }
    }
    return parts;
}

QDate PaymentStore::expiryDate(const QString& expPer, const QString& expAft, const QDate& today)
{
    // EXP_AFT is a day offset added in every branch.
    const qint64 aft = strtointx(expAft.trimmed());
    const QDate nextMonth = QDate(today.year(), today.month(), 1).addMonths(1);
    const QString per = expPer.trimmed();
    // "m": the first of next month plus EXP_AFT; on the 15th with EXP_AFT 3, the 4th of next
    // month.
    if (per == QLatin1String("m"))
        return nextMonth.addDays(aft);
    if (per == QLatin1String("w")) {
        // Days to the next Monday, 1 to 7: a Wednesday (day 3) gives (8-3)%7 = 5, a Sunday gives
        // 1, and a Monday gives 0, turned into 7 below, so the next week's Monday.
        int toMonday = (8 - today.dayOfWeek()) % 7;
        if (toMonday == 0)
            toMonday = 7;
        // "w": next Monday plus EXP_AFT, but no later than the first of next month plus EXP_AFT.
        return std::min(nextMonth.addDays(aft), today.addDays(toMonday + aft));
    }
    // empty, and any value the program does not know: today + EXP_AFT
    return today.addDays(aft);
}

QDate PaymentStore::paymentDate(const QDate& workDate, int operDays, const QDate& today)
{
    // No work date, or fewer than one operating day, gives a null date.
    if (!workDate.isValid() || operDays < 1)
        return QDate();
    // The work date is kept only when it lies 0 to operDays days before today: with operDays 3, a
    // work date 2 days back is used, and one 4 days back gives a null date.
    const qint64 back = workDate.daysTo(today);
    // a work date ahead of today never dates a payment
    return back >= 0 && back <= operDays ? workDate : QDate();
}

void restore_rows(Transaction& tr, const std::vector<RowRestore>& rows)
{
    // Replayed in reverse order of recording, so the last change is undone first and a row touched
    // by several steps ends with its earliest image.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        Query q(tr, it->sql);
        for (const auto& [name, value] : it->params) {
            if (value)
                q.setParam(name, *value);
            else
                q.setParamNull(name);
        }
        q.execute();
    }
}

bool PaymentStore::store(PaymentParameters& p)
{
    // A debt already paid in this visit, named by the edit's LS_ID or else by the highlighted
    // debt, is refused before anything is written.
    if (PendingPayments* pending = p.pendingPayments()) {
        const QString lsId = p.edit().LS_ID.isEmpty() ? pending->highlightedDebtLsId() : p.edit().LS_ID;
        if (!lsId.isEmpty() && pending->paidInVisit(lsId)) {
            dialogs_.message(QStringLiteral("Этот долг уже оплачен в текущем визите."), kCaption, UserDialogs::Icon::Warning);
            return false;
        }
    }
    // All validation messages are shown together in one box.
    const QStringList messages = PaymentValidation::check(p, ws_, dialogs_);
    if (!messages.isEmpty()) {
        dialogs_.message(PaymentValidation::boxText(messages), kCaption, UserDialogs::Icon::Warning);
        return false;
    }
    Transaction& tr = db_.entry();
    // Results of a previous store are cleared, so a failure here cannot leave the last receipt,
    // pending line or provider flag of an earlier payment.
    last_ = Result();
    pending_.reset();
    providerAccepted_ = false;
    // Set only after SAVEPOINT succeeds, so a failure before it never rolls back to a savepoint
    // this store did not set.
    bool savepoint = false;
    try {
        tr.executeImmediate(QStringLiteral("SAVEPOINT ") + kSavepoint);
        savepoint = true;
        // Refused and Stale become false here after their message; a DbError passes on to the
        // outer handler.
        const bool stored = [&] {
            try {
                return run(p);
            } catch (const Refused& r) {
                dialogs_.message(QStringLiteral("Ошибка online платежа:\r\n") + r.error, kCaption, UserDialogs::Icon::Error);
                return false;
            } catch (const Stale& c) {
                log_.writelog(c.text);
                dialogs_.message(c.text, kCaption, UserDialogs::Icon::Warning);
                return false;
            }
        }();
        if (!stored) {
            tr.executeImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
            return false;
        }
        // RELEASE ... ONLY frees just this savepoint; the writes stay in the entry transaction and
        // are committed elsewhere.
        currentSql_ = QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint + QStringLiteral(" ONLY");
        tr.executeImmediate(currentSql_);
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Ошибка выполнения запроса ") + currentSql_ + QLatin1Char('|') + e.message());
        // Nothing is rolled back on a lost connection. A failing rollback is only logged, so the
        // cashier still sees the first error.
        if (savepoint && !e.connectionLost()) {
            try {
                tr.executeImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
            } catch (const DbError& again) {
                log_.writelog(QStringLiteral("Ошибка выполнения запроса ROLLBACK TO SAVEPOINT|") + again.message());
            }
        }
        QString text = QStringLiteral("Платеж не записан.\r\n") + e.userText();
        // Set by `onlinePayment` once the provider answered; a database error after that leaves
        // money at the provider with no payment row.
        if (providerAccepted_) {
            // the provider holds a payment the workstation could not record: say so loudly
            text += QStringLiteral("\r\nПоставщик уже принял платеж online (номер операции ") + providerUid_ +
                    QStringLiteral("). Сообщите об этом поставщику.");
            log_.writelog(QStringLiteral("Платеж № ") + providerUid_ + QStringLiteral(" принят поставщиком online, но не записан."));
        }
        dialogs_.message(text, kCaption, UserDialogs::Icon::Error);
        last_ = Result();
        return false;
    }
    // this window's own writes are what the rows hold now
    PaymentEdit& e = p.edit();
    e.rowDebt = written_.rowDebt;
    e.accountReadings = written_.accountReadings;
    e.counterValues = written_.counterValues;
    e.rowsWritten = s_ordinary(p);
    if (s_ordinary(p))
        for (AccountEntry& a : e.accounts)
            a.debt = Money();
    // The pending line is added only after the savepoint is released.
    if (pending_)
        if (PendingPayments* pending = p.pendingPayments())
            pending->append(*pending_);
    return true;
}

base::DeviceJournal& PaymentStore::journal()
{
    // Created on first use and kept for later stores.
    if (!journal_)
        journal_ = std::make_unique<base::DeviceJournal>(db_);
    return *journal_;
}

// Returns the payment uid and fills the transfer id and EXP10. An open journal entry for this
// service, account and sum that is not yet a stored payment is reused: a "done" one is recorded
// without a new request, and an unanswered one is sent again under its own number only if the
// cashier agrees. Otherwise a new entry is begun under `uid`. The returned uid replaces the one
// from `takeIds`, so the payment row carries the operation number the provider saw.
QString PaymentStore::onlinePayment(PaymentParameters& p, const QString& uid, Money sum, QString& trans, QString& exp10)
{
    const PaymentEdit& e = p.edit();
    ProviderPayments payments(journal());
    const QString key = ProviderPayments::accountKey(e.NOM_AB, e.PHONE_NUM);
    qint64 entry = 0;
    QString payUid = uid;
    for (const base::DeviceEntry& d : payments.open(e.KOD_SRV, key, sum)) {
        // An entry whose reference is already a stored payment uid belongs to an earlier payment
        // and is skipped.
        Query& q = stmt(QStringLiteral("select count(*) from payments where uid=:uid"));
        q.setParam(QStringLiteral("uid"), d.ref);
        q.open();
        const bool recorded = q.integer(0) > 0;
        q.close();
        if (recorded)
            continue; // a payment of this visit or an earlier one: this is another payment
        if (d.state == QLatin1String("done")) {
            // accepted before and never recorded: recorded now, with no second request
            log_.writelog(QStringLiteral("Платеж ") + d.ref + QStringLiteral(" уже принят поставщиком, повторный запрос не отправляется."));
            trans = d.dev_auth;
            exp10 = d.note;
            providerUid_ = d.ref;
            providerAccepted_ = true;
            providerEntry_ = d.id;
            return d.ref;
        }
        // sent and not answered: the provider may hold it; sent again only when the cashier says so, and
        // under the same operation number
        const QString question = QStringLiteral("Платеж ") + d.ref + QStringLiteral(" на сумму ") + d.amount.toString() +
                                 QStringLiteral(" отправлен поставщику ") + d.started.toString(QStringLiteral("dd.MM.yyyy hh:mm")) +
                                 QStringLiteral(", но ответ не получен: поставщик мог его принять.\r\n"
                                                "Отправить запрос еще раз с тем же номером операции?");
        log_.writelog(question);
        // Declining stops the store, and no request is sent.
        if (!dialogs_.askYesNo(question))
            throw Refused{QStringLiteral("Платеж не отправлен: ответ поставщика на платеж ") + d.ref +
                          QStringLiteral(" не получен. Уточните его у поставщика.")};
        // The earlier entry and its operation number are reused instead of beginning a new journal
        // entry.
        entry = d.id;
        payUid = d.ref;
        break;
    }
    // Zero means no open entry was reused; a new intent is journaled before the request.
    if (entry == 0) {
        base::DeviceIntent in;
        in.device = ProviderPayments::kDevice;
        in.kind = ProviderPayments::kKind;
        in.amount = sum;
        in.smena_nom = ws_.cur_smena_nom;
        in.ref = payUid;
        in.ref2 = e.KOD_SRV;
        in.dev_ref = key;
        in.podr = ws_.cur_podr;
        in.oper_nom = ws_.cur_oper_nom;
        entry = journal().begin(in);
    }
    // `payOnline` calls this only when `gateway_` is set.
    const GatewayPaymentResult r = gateway_->pay(p.settings().gateway, {e.PHONE_NUM, e.NOM_AB, e.FIO, payUid, sum});
    base::DeviceOutcome o;
    if (r.ok) {
        o.state = base::DeviceOutcome::State::Done;
        o.dev_auth = r.TRANS;
        o.note = r.EXP10;
        journal().finish(entry, o);
        trans = r.TRANS;
        exp10 = r.EXP10;
        providerUid_ = payUid;
        providerAccepted_ = true;
        providerEntry_ = entry;
        return payUid;
    }
    // An answer of unknown outcome is journaled as Unknown and its message warns against
    // repeating; a plain refusal is journaled as NotDone.
    o.state = r.unknown ? base::DeviceOutcome::State::Unknown : base::DeviceOutcome::State::NotDone;
    o.note = r.error;
    journal().finish(entry, o);
    if (r.unknown)
        throw Refused{r.error + QStringLiteral("\r\nПлатеж ") + payUid + QStringLiteral(" на сумму ") + sum.toString() +
                      QStringLiteral(" мог быть принят поставщиком. Не повторяйте его, пока не уточните у поставщика.")};
    throw Refused{r.error};
}

// The state of one store, handed from step to step.
struct PaymentStore::Work {
    // `ordinary` is category "0" and `tax` category "1"; both are fixed for the whole store.
    Work(PaymentParameters& params, const QString& city, const QDate& day)
        : p(params), e(params.edit()), s(params.settings()), payee(params.payee()), f(params.form()),
          ordinary(s.SRV_CAT == QLatin1String("0")), tax(s.SRV_CAT == QLatin1String("1")), paddedCity(city), today(day)
    {
    }
    PaymentParameters& p;
    PaymentEdit& e;
    const ServiceSettings& s;
    const PayeeDetails& payee;
    const PaymentForm& f;
    const bool ordinary;
    const bool tax;
    const QString paddedCity;
    const QDate today;
    std::vector<RowRestore> restore; // how to put back what this store changed, for the pending line
    QString address;
    // `uid` may be replaced by the provider's operation number, and `uid` and `comUid` are drawn
    // again for each later account of a multi-account payment.
    QString uid, comUid, frUid, nomPp, trans, exp10;
    // The form's sum plus the ABON fee, both parsed with 0 for bad text; payer commission is not
    // included.
    Money amountWithFee;
    std::vector<Money> entryAmounts; // the amount of each account of a multi-account payment
    StoredCommission com;
    std::array<QString, 3> fio;
    QDate expDate, dat;
};

bool PaymentStore::run(PaymentParameters& p)
{
    Work w(p, padRight(ws_.def_cit, 17), clock_.today());
    // Starts from what the window loaded; the steps that write overwrite their parts.
    written_ = Written{w.e.rowDebt, w.e.accountReadings, w.e.counterValues};
    // The rows are locked and checked before `payOnline`, so a row changed at another desk stops
    // the store before the provider is asked for money.
    updateClient(w);
    ensureAddress(w);
    w.address = addressText(w);
    storeCounters(w);
    if (w.ordinary)
        storeAccounts(w);
    if (w.tax)
        storeKbk(w);
    takeIds(w);
    payOnline(w);
    // Texts need the uid and transfer id from `payOnline`, and `storeReceipt` sets `w.com`, which
    // `storePayments` binds, so this order is required.
    const PaymentTextData d = texts(w);
    storeReceipt(w, transfer_order_text(d), receipt_text(d));
    storePayments(w);
    // the provider's acceptance is used up by this payment: settled when the visit is confirmed
    if (providerEntry_ != 0)
        journal().settle(db_.entry(), providerEntry_, QStringLiteral("Записан платеж ") + w.uid);
    queuePending(w);
    return true;
}

// The client's employee flag and INN.
void PaymentStore::updateClient(Work& w)
{
    PaymentEdit& e = w.e;
    // Runs only for a tax payment whose payee has an INN, or when the employee flag was touched.
    if (!((w.tax && innGiven(w.payee.INN)) || e.employeeTouched))
        return;
    log_.writelog(QStringLiteral("Обновление данных клиента."));
    QString sql = QString::fromLatin1(kClientSql);
    // INN is written only when given, so an empty or "0" INN never erases the stored one.
    if (innGiven(e.INN))
        sql += QStringLiteral(",inn=:inn");
    sql += QStringLiteral(" where clnt_id=:clnt_id");
    Query& q = stmt(sql);
    // The employee flag is stored as "1" or NULL.
    if (e.SOTR)
        q.setParam(QStringLiteral("sotr"), QStringLiteral("1"));
    else
        q.setParamNull(QStringLiteral("sotr"));
    if (innGiven(e.INN))
        q.setParam(QStringLiteral("inn"), e.INN);
    q.setParam(QStringLiteral("clnt_id"), e.CLNT_ID);
    exec(q);
}

// An address typed in the window is found or created.
void PaymentStore::ensureAddress(Work& w)
{
    PaymentEdit& e = w.e;
    // An address already chosen from the list needs no lookup.
    if (!e.ADR_ID.isEmpty())
        return;
    log_.writelog(QStringLiteral("Обновление адреса."));
    import::AddressRequest r;
    // The default city padded to 17 characters is sent as an empty code.
    r.code = e.code == w.paddedCity ? QString() : e.code;
    r.dom = e.DOM;
    r.korp = e.KORP;
    r.bld = e.BLD;
    r.kv = e.KV;
    r.client = e.CLNT_ID;
    // The lookup runs its own statements, so this text names the step in the error log.
    currentSql_ = QStringLiteral("insert into adr");
    e.ADR_ID = addresses_->findOrCreate(r).adrId;
}

QString PaymentStore::addressText(const Work& w)
{
    const PaymentEdit& e = w.e;
    const PaymentForm& f = w.f;
    // ADR_SRC is used when it is not empty and the code is the default city or the service sets
    // `innFlag`. Otherwise the form's parts are joined with commas, empty ones kept, giving text
    // such as "a,b,,,c,1,,2".
    if ((e.code != w.paddedCity && !w.s.innFlag) || e.ADR_SRC.isEmpty())
        return QStringList{f.reg.text, f.gor.text, f.rai.text, f.nas.text, f.uli.text, e.DOM, e.KORP, e.KV}.join(
            QLatin1Char(','));
    return e.ADR_SRC;
}

void PaymentStore::storeCounters(Work& w)
{
    PaymentEdit& e = w.e;
    if (e.counters.empty())
        return;
    log_.writelog(QStringLiteral("Обновление счетчиков."));
    // At most 10 counters are written.
    for (size_t i = 0; i < e.counters.size() && i < 10; ++i) {
        const CounterSlot& slot = e.counters[i];
        static const QStringList kColumns = {QStringLiteral("day_val"), QStringLiteral("night_val"),
                                             QStringLiteral("max_val")};
        // Only these three column names ever reach the SQL text; any other slot is skipped.
        if (!kColumns.contains(slot.column))
            continue;
        lockCounter(w, i);
        const qint64 value = e.current[i];
        Query& q = stmt(QString::fromLatin1(kCounterSql).arg(slot.column));
        q.setParam(QStringLiteral("vl"), value);
        q.setParam(QStringLiteral("val_dt"), w.today.toString(QStringLiteral("ddMMyyyy")));
        // TOEXP is "1" for a non-zero reading and "0" for zero.
        q.setParam(QStringLiteral("toexp"), value != 0 ? QStringLiteral("1") : QStringLiteral("0"));
        q.setParam(QStringLiteral("id"), slot.id);
        exec(q);
        written_.counterValues[i] = value;
    }
}

// The counter locked and read again: a reading another desk has stored meanwhile stops the store.
void PaymentStore::lockCounter(Work& w, size_t i)
{
    const PaymentEdit& e = w.e;
    const CounterSlot& slot = e.counters[i];
    QString sql = QString::fromLatin1(kCounterLockSql).arg(slot.column);
    // A row this window already wrote is held by the visit's transaction, so it is read again
    // without locking a second time.
    if (e.rowsWritten)
        sql.chop(QStringLiteral(" with lock").size());
    Query& q = stmt(sql);
    q.setParam(QStringLiteral("id"), slot.id);
    q.open();
    // A missing counter row gets no check and no restore image.
    if (!q.eof()) {
        // A NULL reading counts as 0.
        const qint64 now = q.isNull(0) ? 0 : q.integer(0);
        if (now != e.counterValues[i]) {
            q.close();
            throw Stale{changedText(QStringLiteral("Показания счетчика ") + QString::number(i + 1) +
                                    QStringLiteral(" изменились на другом рабочем месте (было ") +
                                    PaymentParameters::readingText(e.counterValues[i], slot.decimals) +
                                    QStringLiteral(", сейчас ") + PaymentParameters::readingText(now, slot.decimals) +
                                    QStringLiteral(")."))};
        }
        // The image's names are lower-cased below to match the :%1, :val_dt, :ext_id and :toexp
        // placeholders; id is added separately.
        RowRestore r = rowImage(q, QStringLiteral("update counters set %1 = :%1, val_dt = :val_dt, ext_id = "
                                                  ":ext_id, toexp = :toexp where id = :id")
                                       .arg(slot.column),
                                0);
        for (auto& [name, v] : r.params)
            name = name.toLower();
        r.params.emplace_back(QStringLiteral("id"), slot.id);
        w.restore.push_back(std::move(r));
    }
    q.close();
}

// The account rows: the paid debt is cleared.
void PaymentStore::storeAccounts(Work& w)
{
    PaymentEdit& e = w.e;
    if (e.multiAccount) {
        for (const AccountEntry& a : e.accounts) {
            // Each account is checked against its own loaded debt, and against its LS_ID only when
            // the payment was loaded from an account; readings are not compared.
            const bool existed = lockAccount(w, a.BARCD_NUM, e.LS_ID.isEmpty() ? QString() : a.LS_ID, a.debt, false);
            log_.writelog(QStringLiteral("Обновление л/с множественное. №") + a.text());
            Query& q = stmt(QString::fromLatin1(kLsMultiSql));
            bindAccountKeys(w, q, a.BARCD_NUM);
            bindReadings(w, q, false);
            exec(q);
            if (!existed)
                createdAccount(w, a.BARCD_NUM);
        }
        return;
    }
    // The single account's readings are compared only when the payment has no counters.
    const bool existed = lockAccount(w, e.BARCD_NUM, e.LS_ID, e.rowDebt, e.counters.empty());
    log_.writelog(QStringLiteral("Обновление л/с одиночное."));
    Query& q = stmt(QString::fromLatin1(kLsSingleSql));
    bindAccountKeys(w, q, e.BARCD_NUM);
    bindReadings(w, q, true);
    q.setParam(QStringLiteral("KOD_ORG"), e.KOD_ORG);
    for (int n = 0; n < 5; ++n)
        q.setParam(QStringLiteral("EXP%1").arg(n + 1), w.f.extra[n].text);
    q.setParam(QStringLiteral("TARIF"), e.tariff[0]);
    exec(q);
    if (!existed)
        createdAccount(w, e.BARCD_NUM);
}

void PaymentStore::bindReadings(const Work& w, Query& q, bool keepUnread)
{
    const PaymentEdit& e = w.e;
    for (int n = 0; n < 10; ++n) {
        // With `keepUnread` and `empcnt`, a current reading below 1 keeps the previous one:
        // current 0 and previous 1234 writes 1234.
        const qint64 v = keepUnread && ws_.empcnt && e.current[n] < 1 ? e.previous[n] : e.current[n];
        q.setParam(QStringLiteral("POK_SCH%1").arg(n + 1), v);
        written_.accountReadings[n] = v;
    }
    // SUM_USL is bound to "0" below, so the row's debt as written is zero.
    written_.rowDebt = Money();
}

void PaymentStore::bindAccountKeys(const Work& w, Query& q, const QString& barcd)
{
    const PaymentEdit& e = w.e;
    setKey(q, QStringLiteral("CLNT_ID"), e.CLNT_ID);
    setKey(q, QStringLiteral("ADR_ID"), e.ADR_ID);
    q.setParam(QStringLiteral("KOD_SRV"), e.KOD_SRV);
    q.setParam(QStringLiteral("NOM_AB"), e.NOM_AB);
    q.setParam(QStringLiteral("PHONE_NUM"), e.PHONE_NUM);
    q.setParam(QStringLiteral("ABON"), Money::parseOr0(e.ABON));
    q.setParam(QStringLiteral("BARCD_NUM"), barcd);
    // Storing the payment clears the account's debt.
    q.setParam(QStringLiteral("SUM_USL"), QStringLiteral("0"));
}

// The row the upsert hits, locked and read again before it is written: a debt or readings that differ
// from what the window loaded were paid or changed at another desk, and the payment is not stored.
// Its former values (or its deletion, for a row the upsert creates) go with the pending line.
bool PaymentStore::lockAccount(Work& w, const QString& barcd, const QString& loadedLsId, Money loadedDebt,
                               bool compareReadings)
{
    const PaymentEdit& e = w.e;
    // rows this window wrote are held by the visit already: read again, not locked a second time
    QString sql = QString::fromLatin1(kLsLockSql).arg(QLatin1String(kLsReadColumns));
    // A row this window already wrote is held by the visit's transaction, so it is read again
    // without locking a second time.
    if (e.rowsWritten)
        sql.chop(QStringLiteral(" with lock").size());
    Query& q = stmt(sql);
    q.setParam(QStringLiteral("kod_srv"), e.KOD_SRV);
    q.setParam(QStringLiteral("nom_ab"), e.NOM_AB);
    q.setParam(QStringLiteral("phone_num"), e.PHONE_NUM);
    q.setParam(QStringLiteral("barcd_num"), barcd);
    q.open();
    const bool found = !q.eof();
    const QString lsId = found ? q.text(0) : QString();
    // An account typed in rather than loaded has nothing to compare with.
    if (!loadedLsId.isEmpty()) {
        // Field 3 is SUM_USL; NULL counts as zero.
        const Money debt = found && !q.isNull(3) ? q.amount(3) : Money();
        // A missing row, a different ls_id or a different debt all mean the account changed since
        // it was loaded.
        if (!found || lsId != loadedLsId || debt != loadedDebt) {
            q.close();
            throw Stale{changedText(QStringLiteral("Задолженность по лицевому счету изменилась на другом рабочем месте (было ") +
                                    loadedDebt.toString() + QStringLiteral(", сейчас ") + debt.toString() +
                                    QStringLiteral(")."))};
        }
        // Fields 4-13 hold POK_SCH1-10; a NULL reading counts as 0.
        for (int n = 0; compareReadings && n < 10; ++n) {
            const qint64 now = q.isNull(4 + n) ? 0 : q.integer(4 + n);
            if (now != e.accountReadings[n]) {
                q.close();
                throw Stale{changedText(QStringLiteral("Показания счетчика ") + QString::number(n + 1) +
                                        QStringLiteral(" по лицевому счету изменились на другом рабочем месте."))};
            }
        }
    }
    if (found) {
        QStringList sets;
        for (const QString& c : QString::fromLatin1(kLsColumns).split(QLatin1Char(',')))
            sets << c + QStringLiteral("=:") + c;
        // The image starts at field 1, leaving out ls_id, which is bound as LS_ID. The cast
        // RS_IMP_ID is aliased to its column name, so it binds to :RS_IMP_ID at full precision.
        RowRestore r = rowImage(q, QStringLiteral("update ls set ") + sets.join(QLatin1Char(',')) +
                                       QStringLiteral(" where ls_id=:LS_ID"), 1);
        r.params.emplace_back(QStringLiteral("LS_ID"), lsId);
        w.restore.push_back(std::move(r));
    }
    q.close();
    return found;
}

// A row the upsert created is deleted when the line is cancelled.
void PaymentStore::createdAccount(Work& w, const QString& barcd)
{
    const PaymentEdit& e = w.e;
    Query& q = stmt(QString::fromLatin1(kLsIdSql));
    q.setParam(QStringLiteral("kod_srv"), e.KOD_SRV);
    q.setParam(QStringLiteral("nom_ab"), e.NOM_AB);
    q.setParam(QStringLiteral("phone_num"), e.PHONE_NUM);
    q.setParam(QStringLiteral("barcd_num"), barcd);
    q.open();
    // The deletion is recorded only when the new row is found.
    if (!q.eof())
        w.restore.push_back({QStringLiteral("delete from ls where ls_id=:LS_ID"), {{QStringLiteral("LS_ID"), q.text(0)}}});
    q.close();
}

void PaymentStore::storeKbk(Work& w)
{
    const PaymentEdit& e = w.e;
    log_.writelog(QStringLiteral("Обновление КБК"));
    Query& k = stmt(QString::fromLatin1(kKbkExistsSql));
    k.setParam(QStringLiteral("kbk"), e.KBK);
    k.open();
    const bool known = !k.eof() && k.integer(0) > 0;
    k.close();
    // A KBK that did not exist before is deleted again when the line is cancelled; a known one is
    // left.
    if (!known)
        w.restore.push_back({QStringLiteral("delete from kbk where kbk=:kbk"), {{QStringLiteral("kbk"), e.KBK}}});
    Query& q = stmt(QString::fromLatin1(kKbkSql));
    q.setParam(QStringLiteral("kbk"), e.KBK);
    exec(q);
}

void PaymentStore::takeIds(Work& w)
{
    log_.writelog(QStringLiteral("Получение ИД платежа."));
    // Four numbers are taken: payment uid, commission uid, receipt id and payment order number.
    w.uid = nextId(QStringLiteral("uid_gen"));
    log_.writelog(QStringLiteral("Получение ИД комиссии."));
    w.comUid = nextId(QStringLiteral("uid_gen"));
    log_.writelog(QStringLiteral("Получение ИД чека."));
    w.frUid = nextId(QStringLiteral("fr_uid_gen"));
    log_.writelog(QStringLiteral("Получение номера платежки."));
    w.nomPp = nextId(QStringLiteral("numpp_gen"));
}

// The online payment of a provider exchanged with online.
void PaymentStore::payOnline(Work& w)
{
    const ServiceSettings& s = w.s;
    // The form's sum and the ABON fee, with 0 for text that does not parse.
    const Money amount = Money::parseOr0(w.f.sum.text);
    const Money fee = Money::parseOr0(w.e.ABON);
    w.amountWithFee = amount + fee;
    // Cleared here, so `run` settles only the journal entry of this store.
    providerEntry_ = 0;
    // USE_LS above 1 marks an online provider.
    if (s.USE_LS > 1 && gateway_) {
        w.uid = onlinePayment(w.p, w.uid, w.amountWithFee, w.trans, w.exp10);
    } else if (s.USE_LS > 1) {
        // Without a gateway, values up to 4 get the "not configured" text and higher ones the
        // gateway's unsupported text.
        throw Refused{s.USE_LS <= 4 ? QStringLiteral("Обмен с поставщиком не настроен на этом рабочем месте.")
                                    : ProviderGateway::unsupported(s.USE_LS)};
    }
}

// What the receipt and the transfer order say.
PaymentTextData PaymentStore::texts(Work& w)
{
    const PaymentEdit& e = w.e;
    const ServiceSettings& s = w.s;
    const PayeeDetails& payee = w.payee;
    const PaymentForm& f = w.f;
    PaymentTextData d;
    d.UID = w.uid;
    d.date = w.today;
    d.FIO = e.FIO;
    d.address = w.address;
    d.account = e.NOM_AB;
    d.phone = e.PHONE_NUM;
    d.barcdNum = e.BARCD_NUM;
    d.multiAccount = e.multiAccount;
    if (e.multiAccount) {
        for (size_t n = 0; n < e.accounts.size() && n < 10; ++n) {
            // An account whose field is hidden or empty gets amount zero. It keeps its slot in
            // `entryAmounts`, so indexes still match `accounts`, but it is not printed.
            const Money a = f.extra[n].visible ? Money::parseOr0(f.extra[n].text) : Money();
            w.entryAmounts.push_back(a);
            if (a > Money())
                d.entries.push_back({e.accounts[n].BARCD_NUM, f.extra[n].label, a});
        }
    }
    d.amountWithFee = w.amountWithFee;
    d.payerCommission = e.payerCommission;
    d.defCit = ws_.def_cit;
    d.tax = w.tax;
    d.taxLines = {e.INN, e.OKATO, e.KBK, e.STATPLAT, e.OSNPLAT, e.NALPRD, e.DATAND, e.TIPNP, e.UIP};
    d.payee = {payee.PAYEE, payee.INN, payee.KPP, payee.ACC, payee.BANK, payee.BIK, payee.CACC};
    d.COMMENT = s.COMMENT;
    d.NOM_PP = w.nomPp;
    d.payeeChosen = !e.KOD_ORG.isEmpty();
    d.USE_LS = s.USE_LS;
    d.TRANS = w.trans;
    d.fiochk = ws_.fiochk;
    d.noper = ws_.noper;
    d.accountWord = s.receiptWord;
    d.period = e.MES;
    // Extra fields are printed only for a single-account payment, and only when filled and flagged
    // for print.
    if (!e.multiAccount)
        for (int n = 0; n < 5; ++n)
            if (!f.extra[n].text.isEmpty() && e.printFlag[n])
                d.extras.emplace_back(f.extra[n].label, f.extra[n].text);
    // Only readings above zero are printed.
    for (int n = 0; n < 10; ++n)
        if (e.current[n] > 0)
            d.counters.emplace_back(f.sch[n].label, PaymentParameters::readingText(e.current[n], e.decimals[n]));
    d.footer = bisText(kFooterSql);
    d.purpose = e.N_PLAT;
    // The cash-order fields and the department header are filled only in this case.
    d.cashOrder = ws_.pkochk && ws_.fr_driver == 4;
    if (d.cashOrder) {
        d.smenaNom = ws_.cur_smena_nom;
        d.now = clock_.now();
        d.PRIM = s.PRIM;
        d.cashier = ws_.cur_oper_name;
        d.header = bisText(kHeaderSql);
    }
    return d;
}

// The department's text from BIS.
QString PaymentStore::bisText(const char* sql)
{
    Query& q = stmt(QString::fromLatin1(sql));
    q.setParam(QStringLiteral("podr"), ws_.cur_podr);
    q.open();
    // An empty string when the department has no row.
    const QString t = q.eof() ? QString() : q.text(0);
    q.close();
    return t;
}

// The receipt row.
void PaymentStore::storeReceipt(Work& w, const QString& rasp, const QString& txt1)
{
    const PaymentEdit& e = w.e;
    // Computed here and used later by `bindCommon` for COM_TYPE and by `storePayments` for the
    // commission sum.
    w.com = CommissionCalculator::stored(e.payerCommission, e.providerCommission);
    log_.writelog(QStringLiteral("Добавление чека."));
    {
        Query& q = stmt(QString::fromLatin1(kFrSql));
        q.setParam(QStringLiteral("FR_UID"), w.frUid);
        q.setParam(QStringLiteral("TXT"), w.s.PRIM);
        q.setParam(QStringLiteral("SM"), w.amountWithFee.text());
        q.setParam(QStringLiteral("COM"), e.payerCommission.text());
        q.setParam(QStringLiteral("TXT1"), txt1);
        q.setParam(QStringLiteral("RASP"), rasp);
        q.setParam(QStringLiteral("ERR"), QStringLiteral("1"));
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        exec(q);
    }
    // What was stored is kept in `last_` for the caller.
    last_.FR_UID = w.frUid;
    last_.NOM_PP = w.nomPp;
    last_.RASP = rasp;
    last_.TXT1 = txt1;
}

// The payment, commission and payment order rows: one set, or one per paid account.
void PaymentStore::storePayments(Work& w)
{
    const PaymentEdit& e = w.e;
    const PaymentForm& f = w.f;
    w.fio = nameParts(e.FIO);
    w.expDate = expiryDate(w.s.EXP_PER, w.s.EXP_AFT, w.today);
    // Without a `workDate` source, or outside the operating days, DAT is bound from a null date.
    w.dat = paymentDate(workDate ? workDate() : QDate(), ws_.oper_days, w.today);
    if (!e.multiAccount) {
        log_.writelog(QStringLiteral("Добавление платежа одиночное."));
        std::array<QString, 6> exp;
        for (int n = 0; n < 5; ++n)
            exp[n] = f.extra[n].text;
        insertPayment(w, w.amountWithFee, e.LS_ID, e.BARCD_NUM, exp, e.TXT_USL);
        log_.writelog(QStringLiteral("Добавление комиссии одиночное."));
        insertCommission(w, w.com.commissionSum);
        if (!e.KOD_ORG.isEmpty()) {
            log_.writelog(QStringLiteral("Добавление платежки одиночное."));
            insertPp(w, true);
        }
        return;
    }
    // Multi-account: the commissions are split over the account amounts, one share per index of
    // `entryAmounts`.
    const std::vector<Money> shares = CommissionCalculator::prorate(e.payerCommission, e.providerCommission, w.entryAmounts);
    bool first = true;
    for (size_t n = 0; n < w.entryAmounts.size(); ++n) {
        // Accounts with a zero amount get no rows.
        if (!(w.entryAmounts[n] > Money()))
            continue;
        // The first paid account uses the uids from `takeIds` or the provider; each later one
        // draws a new pair. With amounts 100, 0 and 50, rows go to accounts 1 and 3, and account 3
        // gets new uids. The receipt id and payment order number are shared by all.
        if (!first) {
            w.uid = nextId(QStringLiteral("uid_gen"));
            w.comUid = nextId(QStringLiteral("uid_gen"));
        }
        first = false;
        const AccountEntry& a = e.accounts[n];
        log_.writelog(QStringLiteral("Добавление платежа множественное."));
        // Multi-account rows leave EXP1-6 empty and put the account's label into EXP8.
        insertPayment(w, w.entryAmounts[n], e.LS_ID.isEmpty() ? QString() : a.LS_ID, a.BARCD_NUM, {}, f.extra[n].label);
        log_.writelog(QStringLiteral("Добавление комиссии множественное."));
        insertCommission(w, shares[n]);
        if (!e.KOD_ORG.isEmpty()) {
            log_.writelog(QStringLiteral("Добавление платежки множественное."));
            insertPp(w, false);
        }
    }
}

// The columns a payment row and its commission row share.
void PaymentStore::bindCommon(const Work& w, Query& q)
{
    // DAT comes from `paymentDate`; TIM is stored as NULL.
    q.setParam(QStringLiteral("DAT"), w.dat);
    q.setParamNull(QStringLiteral("TIM"));
    q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
    q.setParam(QStringLiteral("SMENA_NOM"), ws_.cur_smena_nom);
    q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
    q.setParam(QStringLiteral("FR_UID"), w.frUid);
    q.setParam(QStringLiteral("COM_TYPE"), w.com.comType);
}

void PaymentStore::insertPayment(const Work& w, Money sum, const QString& lsId, const QString& barcd,
                                 const std::array<QString, 6>& exp, const QString& exp8)
{
    const PaymentEdit& e = w.e;
    Query& q = stmt(QString::fromLatin1(kPaymentSql));
    bindCommon(w, q);
    q.setParam(QStringLiteral("SUM_PRIH"), sum);
    q.setParam(QStringLiteral("KOD_SRV"), e.KOD_SRV);
    q.setParam(QStringLiteral("FIO"), e.FIO);
    q.setParam(QStringLiteral("ADR"), w.address);
    q.setParam(QStringLiteral("UID"), w.uid);
    q.setParam(QStringLiteral("AB_NOM"), e.NOM_AB);
    q.setParam(QStringLiteral("COM_UID"), w.comUid);
    setKey(q, QStringLiteral("CLNT_ID"), e.CLNT_ID);
    q.setParam(QStringLiteral("EXP_DATE"), w.expDate);
    setKey(q, QStringLiteral("LS_ID"), lsId);
    // The ten counter readings are stored as decimal text.
    for (int n = 0; n < 10; ++n)
        q.setParam(QStringLiteral("CNTR%1").arg(n + 1), QString::number(e.current[n]));
    // Single-account rows fill EXP1-5 from the form, and EXP6 stays empty.
    for (int n = 0; n < 6; ++n)
        q.setParam(QStringLiteral("EXP%1").arg(n + 1), exp[n]);
    q.setParam(QStringLiteral("EXP7"), ws_.podr_ident);
    q.setParam(QStringLiteral("EXP8"), exp8);
    q.setParam(QStringLiteral("EXP9"), e.debtText);
    q.setParam(QStringLiteral("EXP10"), w.exp10);
    q.setParam(QStringLiteral("PHONE"), e.PHONE_NUM);
    q.setParam(QStringLiteral("TRANS"), w.trans);
    q.setParam(QStringLiteral("F"), w.fio[0]);
    q.setParam(QStringLiteral("I"), w.fio[1]);
    q.setParam(QStringLiteral("O"), w.fio[2]);
    q.setParam(QStringLiteral("MES"), e.MES);
    q.setParam(QStringLiteral("ADR_SRC"), e.ADR_SRC);
    q.setParam(QStringLiteral("BARCD_NUM"), barcd);
    q.setParam(QStringLiteral("BARCODE"), e.BARCODE);
    exec(q);
    log_.writelog(QStringLiteral("Добавление платежа"));
    // The bound values are logged after the insert succeeds.
    logParams(q);
    // Every payment and commission uid of this store, in insert order.
    last_.UIDs << w.uid;
    last_.COM_UIDs << w.comUid;
}

void PaymentStore::insertCommission(const Work& w, Money sum)
{
    Query& q = stmt(QString::fromLatin1(kCommissionSql));
    bindCommon(w, q);
    q.setParam(QStringLiteral("SUM_PRIH"), sum);
    q.setParam(QStringLiteral("KOD_SRV"), w.s.KOD_K);
    q.setParam(QStringLiteral("UID"), w.comUid);
    exec(q);
    // the commission row as stored, so a restore from the log brings it back exactly
    log_.writelog(QStringLiteral("Данные комиссии"));
    logParams(q);
}

void PaymentStore::insertPp(const Work& w, bool withUip)
{
    const PaymentEdit& e = w.e;
    // Only the single-account form carries UIP.
    Query& q = stmt(QString::fromLatin1(withUip ? kPpSql : kPpMultiSql));
    q.setParam(QStringLiteral("UID"), w.uid);
    q.setParam(QStringLiteral("KOD_ORG"), e.KOD_ORG);
    q.setParam(QStringLiteral("NALPRD"), e.NALPRD);
    q.setParam(QStringLiteral("STATPLAT"), e.STATPLAT);
    q.setParam(QStringLiteral("OSNPLAT"), e.OSNPLAT);
    q.setParam(QStringLiteral("DATAND"), e.DATAND);
    q.setParam(QStringLiteral("INN"), e.INN);
    q.setParam(QStringLiteral("TIPNP"), e.TIPNP);
    q.setParam(QStringLiteral("KBK"), e.KBK);
    q.setParam(QStringLiteral("OKATO"), e.OKATO);
    q.setParam(QStringLiteral("N_PLAT"), e.N_PLAT);
    q.setParam(QStringLiteral("NOM_PP"), w.nomPp);
    q.setParam(QStringLiteral("LS"), e.LS);
    if (withUip)
        q.setParam(QStringLiteral("UIP"), e.UIP);
    exec(q);
    log_.writelog(QStringLiteral("Платежка"));
    logParams(q);
}

// The line the entry window's pending list gets for this store.
void PaymentStore::queuePending(Work& w)
{
    PendingPayments* pending = w.p.pendingPayments();
    if (!pending)
        return;
    const PaymentEdit& e = w.e;
    StoredPayment sp;
    // The first stored payment's uid names the line.
    sp.UID = last_.UIDs.isEmpty() ? w.uid : last_.UIDs.first();
    sp.FR_UID = w.frUid;
    // The line total includes the payer's commission.
    sp.total = w.amountWithFee + e.payerCommission;
    sp.lineText = PaymentEntry::lineText(w.s.PRIM, sp.total);
    const QString highlighted = pending->highlightedDebtLsId();
    // The highlighted debt's account takes precedence over the edit's.
    sp.LS_ID = highlighted.isEmpty() ? e.LS_ID : highlighted;
    // The undo records move to the pending line; `w.restore` is empty afterwards.
    sp.restore = std::move(w.restore);
    // The provider amount is kept only when the provider accepted this payment.
    if (providerAccepted_)
        sp.providerSum = w.amountWithFee;
    pending_ = sp;
}

} // namespace kvp::payment
