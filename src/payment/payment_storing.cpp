#include "payment/payment_storing.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "import/address_lookup.h"
#include "payment/commission_calculator.h"
#include "payment/payment_parameters.h"
#include "payment/payment_validation.h"
#include "payment/provider_gateway.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

const QString kCaption = QStringLiteral("Прием платежей.");
const QString kSavepoint = QStringLiteral("KVP_STORE");

const char* kClientSql = "update idntf set sotr=:sotr";
const char* kCounterSql = "update counters set %1 = :vl, val_dt = :val_dt, ext_id = Null, toexp = :toexp where id = :id";
const char* kLsMultiSql =
    "update or insert into ls (CLNT_ID,ADR_ID,KOD_SRV,NOM_AB,PHONE_NUM,POK_SCH1,POK_SCH2,POK_SCH3,POK_SCH4,POK_SCH5,"
    "POK_SCH6,POK_SCH7,POK_SCH8,POK_SCH9,POK_SCH10,ABON,BARCD_NUM,SUM_USL)\n"
    "values (:CLNT_ID,:ADR_ID,:KOD_SRV,:NOM_AB,:PHONE_NUM,:POK_SCH1,:POK_SCH2,:POK_SCH3,:POK_SCH4,:POK_SCH5,"
    ":POK_SCH6,:POK_SCH7,:POK_SCH8,:POK_SCH9,:POK_SCH10,:ABON,:BARCD_NUM,:SUM_USL)\n"
    "matching (kod_srv,nom_ab,phone_num,barcd_num)";
const char* kLsSingleSql =
    "update or insert into ls (CLNT_ID,ADR_ID,KOD_SRV,NOM_AB,SUM_USL,PHONE_NUM,POK_SCH1,POK_SCH2,POK_SCH3,POK_SCH4,"
    "POK_SCH5,POK_SCH6,POK_SCH7,POK_SCH8,POK_SCH9,POK_SCH10,ABON,BARCD_NUM,KOD_ORG,EXP1,EXP2,EXP3,EXP4,EXP5,TARIF,"
    "EXT_ID)\n"
    "values (:CLNT_ID,:ADR_ID,:KOD_SRV,:NOM_AB,:SUM_USL,:PHONE_NUM,:POK_SCH1,:POK_SCH2,:POK_SCH3,:POK_SCH4,"
    ":POK_SCH5,:POK_SCH6,:POK_SCH7,:POK_SCH8,:POK_SCH9,:POK_SCH10,:ABON,:BARCD_NUM,:KOD_ORG,:EXP1,:EXP2,:EXP3,:EXP4,"
    ":EXP5,:TARIF,Null)\n"
    "matching (kod_srv,nom_ab,phone_num,barcd_num)";
const char* kKbkSql = "update or insert into kbk (kbk)\nvalues (:kbk)";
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
const char* kCommissionSql = "INSERT INTO PAYMENTS (SUM_PRIH,DAT,TIM,OPER_NOM,KOD_SRV,UID,SMENA_NOM,PODR,FR_UID,COM_TYPE)\n"
                             "VALUES (:SUM_PRIH,:DAT,:TIM,:OPER_NOM,:KOD_SRV,:UID,:SMENA_NOM,:PODR,:FR_UID,:COM_TYPE)";
const char* kPpSql = "insert into pp (UID, KOD_ORG, NALPRD, STATPLAT, OSNPLAT, DATAND, INN, TIPNP, KBK, OKATO, N_PLAT, "
                     "NOM_PP, LS, UIP)\n"
                     "values (:UID, :KOD_ORG, :NALPRD, :STATPLAT, :OSNPLAT, :DATAND, :INN, :TIPNP, :KBK, :OKATO, "
                     ":N_PLAT, :NOM_PP, :LS, :UIP)";
const char* kPpMultiSql = "insert into pp (UID, KOD_ORG, NALPRD, STATPLAT, OSNPLAT, DATAND, INN, TIPNP, KBK, OKATO, "
                          "N_PLAT, NOM_PP, LS)\n"
                          "values (:UID, :KOD_ORG, :NALPRD, :STATPLAT, :OSNPLAT, :DATAND, :INN, :TIPNP, :KBK, :OKATO, "
                          ":N_PLAT, :NOM_PP, :LS)";
const char* kFooterSql = "select chkftr from bis where podr=:podr";
const char* kHeaderSql = "select hdr from bis where podr=:podr";

QString padRight(const QString& s, int width) { return s.size() >= width ? s : s + QString(width - s.size(), QLatin1Char('0')); }

// An empty key is stored as NULL.
void setKey(Query& q, const QString& name, const QString& v)
{
    if (v.isEmpty())
        q.setParamNull(name);
    else
        q.setParam(name, v);
}

bool innGiven(const QString& inn) { return !inn.isEmpty() && inn != QLatin1String("0"); }

// The failure of the online payment: the provider's (or our) reason.
struct Refused {
    QString error;
};

} // namespace

PaymentStore::PaymentStore(Database& db, const base::WorkingState& ws, Log& log, UserDialogs& dialogs, Clock& clock,
                           ProviderGateway* gateway)
    : db_(db), ws_(ws), log_(log), dialogs_(dialogs), clock_(clock), gateway_(gateway),
      addresses_(std::make_unique<import::AddressLookup>(db, log, import::CommitPolicy::never()))
{
}

PaymentStore::~PaymentStore() = default;

Query& PaymentStore::stmt(const QString& sql)
{
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.insert(sql, std::make_shared<Query>(db_.entry(), sql));
    currentSql_ = sql;
    return **it;
}

QString PaymentStore::nextId(const QString& generator)
{
    Query& q = stmt(QStringLiteral("SELECT Gen_Id(\"%1\", 1) FROM RDB$DATABASE;").arg(generator));
    q.open();
    const QString id = q.text(0);
    q.close();
    return id;
}

void PaymentStore::exec(Query& q)
{
    currentSql_ = q.sql();
    q.execute();
}

void PaymentStore::logParams(Query& q)
{
    const QStringList names = q.paramNames();
    for (int i = 0; i < names.size(); ++i)
        log_.writelog(names[i] + QLatin1Char('|') + q.paramText(i));
}

std::array<QString, 3> PaymentStore::nameParts(const QString& fio)
{
    std::array<QString, 3> parts;
    size_t n = 0;
    bool afterLetter = false;
    for (QChar c : fio) {
        const char16_t u = c.unicode();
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
    const qint64 aft = strtointx(expAft.trimmed());
    const QDate nextMonth = QDate(today.year(), today.month(), 1).addMonths(1);
    const QString per = expPer.trimmed();
    if (per == QLatin1String("m"))
        return nextMonth.addDays(aft);
    if (per == QLatin1String("w")) {
        int toMonday = (8 - today.dayOfWeek()) % 7;
        if (toMonday == 0)
            toMonday = 7;
        return std::min(nextMonth.addDays(aft), today.addDays(toMonday + aft));
    }
    // empty, and any value the program does not know: today + EXP_AFT
    return today.addDays(aft);
}

QDate PaymentStore::paymentDate(const QDate& workDate, int operDays, const QDate& today)
{
    if (!workDate.isValid() || operDays < 1)
        return QDate();
    const qint64 back = workDate.daysTo(today);
    // a work date ahead of today never dates a payment
    return back >= 0 && back <= operDays ? workDate : QDate();
}

bool PaymentStore::store(PaymentParameters& p)
{
    const QStringList messages = PaymentValidation::check(p, ws_, dialogs_);
    if (!messages.isEmpty()) {
        dialogs_.message(PaymentValidation::boxText(messages), kCaption, UserDialogs::Icon::Warning);
        return false;
    }
    Transaction& tr = db_.entry();
    last_ = Result();
    pending_.reset();
    providerAccepted_ = false;
    bool savepoint = false;
    try {
        tr.executeImmediate(QStringLiteral("SAVEPOINT ") + kSavepoint);
        savepoint = true;
        const bool stored = [&] {
            try {
                return run(p);
            } catch (const Refused& r) {
                dialogs_.message(QStringLiteral("Ошибка online платежа:\r\n") + r.error, kCaption, UserDialogs::Icon::Error);
                return false;
            }
        }();
        if (!stored) {
            tr.executeImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
            return false;
        }
        currentSql_ = QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint + QStringLiteral(" ONLY");
        tr.executeImmediate(currentSql_);
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Ошибка выполнения запроса ") + currentSql_ + QLatin1Char('|') + e.message());
        if (savepoint && !e.connectionLost()) {
            try {
                tr.executeImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
            } catch (const DbError& again) {
                log_.writelog(QStringLiteral("Ошибка выполнения запроса ROLLBACK TO SAVEPOINT|") + again.message());
            }
        }
        QString text = QStringLiteral("Платеж не записан.\r\n") + e.userText();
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
    if (pending_)
        if (PendingPayments* pending = p.pendingPayments())
            pending->append(*pending_);
    return true;
}

bool PaymentStore::run(PaymentParameters& p)
{
    PaymentEdit& e = p.edit();
    const ServiceSettings& s = p.settings();
    const PayeeDetails& payee = p.payee();
    const PaymentForm& f = p.form();
    const bool ordinary = s.SRV_CAT == QLatin1String("0");
    const bool tax = s.SRV_CAT == QLatin1String("1");
    const QString paddedCity = padRight(ws_.def_cit, 17);
    const QDate today = clock_.today();

    // 1. the client
    if ((tax && innGiven(payee.INN)) || e.employeeTouched) {
        log_.writelog(QStringLiteral("Обновление данных клиента."));
        QString sql = QString::fromLatin1(kClientSql);
        if (innGiven(e.INN))
            sql += QStringLiteral(",inn=:inn");
        sql += QStringLiteral(" where clnt_id=:clnt_id");
        Query& q = stmt(sql);
        if (e.SOTR)
            q.setParam(QStringLiteral("sotr"), QStringLiteral("1"));
        else
            q.setParamNull(QStringLiteral("sotr"));
        if (innGiven(e.INN))
            q.setParam(QStringLiteral("inn"), e.INN);
        q.setParam(QStringLiteral("clnt_id"), e.CLNT_ID);
        exec(q);
    }

    // 2. the address
    if (e.ADR_ID.isEmpty()) {
        log_.writelog(QStringLiteral("Обновление адреса."));
        import::AddressRequest r;
        r.code = e.code == paddedCity ? QString() : e.code;
        r.dom = e.DOM;
        r.korp = e.KORP;
        r.bld = e.BLD;
        r.kv = e.KV;
        r.client = e.CLNT_ID;
        currentSql_ = QStringLiteral("insert into adr");
        e.ADR_ID = addresses_->findOrCreate(r).adrId;
    }

    // 3. the address text
    QString address;
    if ((e.code != paddedCity && !s.innFlag) || e.ADR_SRC.isEmpty())
        address = QStringList{f.reg.text, f.gor.text, f.rai.text, f.nas.text, f.uli.text, e.DOM, e.KORP, e.KV}.join(
            QLatin1Char(','));
    else
        address = e.ADR_SRC;

    // 4. counters
    if (!e.counters.empty()) {
        log_.writelog(QStringLiteral("Обновление счетчиков."));
        for (size_t i = 0; i < e.counters.size() && i < 10; ++i) {
            const CounterSlot& slot = e.counters[i];
            static const QStringList kColumns = {QStringLiteral("day_val"), QStringLiteral("night_val"),
                                                 QStringLiteral("max_val")};
            if (!kColumns.contains(slot.column))
                continue;
            const qint64 value = e.current[i];
            Query& q = stmt(QString::fromLatin1(kCounterSql).arg(slot.column));
            q.setParam(QStringLiteral("vl"), value);
            q.setParam(QStringLiteral("val_dt"), today.toString(QStringLiteral("ddMMyyyy")));
            q.setParam(QStringLiteral("toexp"), value != 0 ? QStringLiteral("1") : QStringLiteral("0"));
            q.setParam(QStringLiteral("id"), slot.id);
            exec(q);
        }
    }

    // 5. account rows: the paid debt is cleared
    auto bindReadings = [&](Query& q, bool keepUnread) {
        for (int n = 0; n < 10; ++n) {
            const qint64 v = keepUnread && ws_.empcnt && e.current[n] < 1 ? e.previous[n] : e.current[n];
            q.setParam(QStringLiteral("POK_SCH%1").arg(n + 1), v);
        }
    };
    auto bindAccountKeys = [&](Query& q, const QString& barcd) {
        setKey(q, QStringLiteral("CLNT_ID"), e.CLNT_ID);
        setKey(q, QStringLiteral("ADR_ID"), e.ADR_ID);
        q.setParam(QStringLiteral("KOD_SRV"), e.KOD_SRV);
        q.setParam(QStringLiteral("NOM_AB"), e.NOM_AB);
        q.setParam(QStringLiteral("PHONE_NUM"), e.PHONE_NUM);
        q.setParam(QStringLiteral("ABON"), Money::parseOr0(e.ABON));
        q.setParam(QStringLiteral("BARCD_NUM"), barcd);
        q.setParam(QStringLiteral("SUM_USL"), QStringLiteral("0"));
    };
    if (ordinary) {
        if (e.multiAccount) {
            for (const AccountEntry& a : e.accounts) {
                log_.writelog(QStringLiteral("Обновление л/с множественное. №") + a.text());
                Query& q = stmt(QString::fromLatin1(kLsMultiSql));
                bindAccountKeys(q, a.BARCD_NUM);
                bindReadings(q, false);
                exec(q);
            }
        } else {
            log_.writelog(QStringLiteral("Обновление л/с одиночное."));
            Query& q = stmt(QString::fromLatin1(kLsSingleSql));
            bindAccountKeys(q, e.BARCD_NUM);
            bindReadings(q, true);
            q.setParam(QStringLiteral("KOD_ORG"), e.KOD_ORG);
            for (int n = 0; n < 5; ++n)
                q.setParam(QStringLiteral("EXP%1").arg(n + 1), f.extra[n].text);
            q.setParam(QStringLiteral("TARIF"), e.tariff[0]);
            exec(q);
        }
    }

    // 6. KBK
    if (tax) {
        log_.writelog(QStringLiteral("Обновление КБК"));
        Query& q = stmt(QString::fromLatin1(kKbkSql));
        q.setParam(QStringLiteral("kbk"), e.KBK);
        exec(q);
    }

    // 7. identifiers
    log_.writelog(QStringLiteral("Получение ИД платежа."));
    QString uid = nextId(QStringLiteral("uid_gen"));
    log_.writelog(QStringLiteral("Получение ИД комиссии."));
    QString comUid = nextId(QStringLiteral("uid_gen"));
    log_.writelog(QStringLiteral("Получение ИД чека."));
    const QString frUid = nextId(QStringLiteral("fr_uid_gen"));
    log_.writelog(QStringLiteral("Получение номера платежки."));
    const QString nomPp = nextId(QStringLiteral("numpp_gen"));
    QString trans;
    QString exp10;

    // 8. the online payment
    const Money amount = Money::parseOr0(f.sum.text);
    const Money fee = Money::parseOr0(e.ABON);
    const Money amountWithFee = amount + fee;
    {
        GatewayPaymentResult r;
        if (gateway_) {
            r = gateway_->pay(s.gateway, {e.PHONE_NUM, e.NOM_AB, e.FIO, uid, amountWithFee});
        } else if (s.USE_LS <= 1) {
            r.ok = true;
        } else if (s.USE_LS <= 4) {
            r.error = QStringLiteral("Обмен с поставщиком не настроен на этом рабочем месте.");
        }
        if (!r.ok)
            throw Refused{r.error};
        providerUid_ = uid;
        providerAccepted_ = s.USE_LS > 1;
        trans = r.TRANS;
        exp10 = r.EXP10;
    }

    // 9. the texts
    PaymentTextData d;
    d.UID = uid;
    d.date = today;
    d.FIO = e.FIO;
    d.address = address;
    d.account = e.NOM_AB;
    d.phone = e.PHONE_NUM;
    d.barcdNum = e.BARCD_NUM;
    d.multiAccount = e.multiAccount;
    std::vector<Money> entryAmounts;
    if (e.multiAccount) {
        for (size_t n = 0; n < e.accounts.size() && n < 10; ++n) {
            const Money a = f.extra[n].visible ? Money::parseOr0(f.extra[n].text) : Money();
            entryAmounts.push_back(a);
            if (a > Money())
                d.entries.push_back({e.accounts[n].BARCD_NUM, f.extra[n].label, a});
        }
    }
    d.amountWithFee = amountWithFee;
    d.payerCommission = e.payerCommission;
    d.defCit = ws_.def_cit;
    d.tax = tax;
    d.taxLines = {e.INN, e.OKATO, e.KBK, e.STATPLAT, e.OSNPLAT, e.NALPRD, e.DATAND, e.TIPNP, e.UIP};
    d.payee = {payee.PAYEE, payee.INN, payee.KPP, payee.ACC, payee.BANK, payee.BIK, payee.CACC};
    d.COMMENT = s.COMMENT;
    d.NOM_PP = nomPp;
    d.payeeChosen = !e.KOD_ORG.isEmpty();
    d.USE_LS = s.USE_LS;
    d.TRANS = trans;
    d.fiochk = ws_.fiochk;
    d.noper = ws_.noper;
    d.accountWord = s.receiptWord;
    d.period = e.MES;
    if (!e.multiAccount)
        for (int n = 0; n < 5; ++n)
            if (!f.extra[n].text.isEmpty() && e.printFlag[n])
                d.extras.emplace_back(f.extra[n].label, f.extra[n].text);
    for (int n = 0; n < 10; ++n)
        if (e.current[n] > 0)
            d.counters.emplace_back(f.sch[n].label, PaymentParameters::readingText(e.current[n], e.decimals[n]));
    auto bisText = [&](const char* sql) {
        Query& q = stmt(QString::fromLatin1(sql));
        q.setParam(QStringLiteral("podr"), ws_.cur_podr);
        q.open();
        const QString t = q.eof() ? QString() : q.text(0);
        q.close();
        return t;
    };
    d.footer = bisText(kFooterSql);
    d.purpose = e.N_PLAT;
    d.cashOrder = ws_.pkochk && ws_.fr_driver == 4;
    if (d.cashOrder) {
        d.smenaNom = ws_.cur_smena_nom;
        d.now = clock_.now();
        d.PRIM = s.PRIM;
        d.cashier = ws_.cur_oper_name;
        d.header = bisText(kHeaderSql);
    }
    const QString rasp = transfer_order_text(d);
    const QString txt1 = receipt_text(d);

    // 10. the receipt row
    const StoredCommission com = CommissionCalculator::stored(e.payerCommission, e.providerCommission);
    log_.writelog(QStringLiteral("Добавление чека."));
    {
        Query& q = stmt(QString::fromLatin1(kFrSql));
        q.setParam(QStringLiteral("FR_UID"), frUid);
        q.setParam(QStringLiteral("TXT"), s.PRIM);
        q.setParam(QStringLiteral("SM"), amountWithFee.text());
        q.setParam(QStringLiteral("COM"), e.payerCommission.text());
        q.setParam(QStringLiteral("TXT1"), txt1);
        q.setParam(QStringLiteral("RASP"), rasp);
        q.setParam(QStringLiteral("ERR"), QStringLiteral("1"));
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        exec(q);
    }
    last_.FR_UID = frUid;
    last_.NOM_PP = nomPp;
    last_.RASP = rasp;
    last_.TXT1 = txt1;

    // 11.-13. name parts, expiry date, payment date
    const std::array<QString, 3> fio = nameParts(e.FIO);
    const QDate expDate = expiryDate(s.EXP_PER, s.EXP_AFT, today);
    const QDate dat = paymentDate(workDate ? workDate() : QDate(), ws_.oper_days, today);

    // 14. payment, commission and payment order rows
    auto bindCommon = [&](Query& q) {
        q.setParam(QStringLiteral("DAT"), dat);
        q.setParamNull(QStringLiteral("TIM"));
        q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        q.setParam(QStringLiteral("SMENA_NOM"), ws_.cur_smena_nom);
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        q.setParam(QStringLiteral("FR_UID"), frUid);
        q.setParam(QStringLiteral("COM_TYPE"), com.comType);
    };
    auto insertPayment = [&](Money sum, const QString& lsId, const QString& barcd, const std::array<QString, 6>& exp,
                             const QString& exp8) {
        Query& q = stmt(QString::fromLatin1(kPaymentSql));
        bindCommon(q);
        q.setParam(QStringLiteral("SUM_PRIH"), sum);
        q.setParam(QStringLiteral("KOD_SRV"), e.KOD_SRV);
        q.setParam(QStringLiteral("FIO"), e.FIO);
        q.setParam(QStringLiteral("ADR"), address);
        q.setParam(QStringLiteral("UID"), uid);
        q.setParam(QStringLiteral("AB_NOM"), e.NOM_AB);
        q.setParam(QStringLiteral("COM_UID"), comUid);
        setKey(q, QStringLiteral("CLNT_ID"), e.CLNT_ID);
        q.setParam(QStringLiteral("EXP_DATE"), expDate);
        setKey(q, QStringLiteral("LS_ID"), lsId);
        for (int n = 0; n < 10; ++n)
            q.setParam(QStringLiteral("CNTR%1").arg(n + 1), QString::number(e.current[n]));
        for (int n = 0; n < 6; ++n)
            q.setParam(QStringLiteral("EXP%1").arg(n + 1), exp[n]);
        q.setParam(QStringLiteral("EXP7"), ws_.podr_ident);
        q.setParam(QStringLiteral("EXP8"), exp8);
        q.setParam(QStringLiteral("EXP9"), e.debtText);
        q.setParam(QStringLiteral("EXP10"), exp10);
        q.setParam(QStringLiteral("PHONE"), e.PHONE_NUM);
        q.setParam(QStringLiteral("TRANS"), trans);
        q.setParam(QStringLiteral("F"), fio[0]);
        q.setParam(QStringLiteral("I"), fio[1]);
        q.setParam(QStringLiteral("O"), fio[2]);
        q.setParam(QStringLiteral("MES"), e.MES);
        q.setParam(QStringLiteral("ADR_SRC"), e.ADR_SRC);
        q.setParam(QStringLiteral("BARCD_NUM"), barcd);
        q.setParam(QStringLiteral("BARCODE"), e.BARCODE);
        exec(q);
        log_.writelog(QStringLiteral("Добавление платежа"));
        logParams(q);
        last_.UIDs << uid;
        last_.COM_UIDs << comUid;
    };
    auto insertCommission = [&](Money sum) {
        Query& q = stmt(QString::fromLatin1(kCommissionSql));
        bindCommon(q);
        q.setParam(QStringLiteral("SUM_PRIH"), sum);
        q.setParam(QStringLiteral("KOD_SRV"), s.KOD_K);
        q.setParam(QStringLiteral("UID"), comUid);
        exec(q);
    };
    auto insertPp = [&](bool withUip) {
        Query& q = stmt(QString::fromLatin1(withUip ? kPpSql : kPpMultiSql));
        q.setParam(QStringLiteral("UID"), uid);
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
        q.setParam(QStringLiteral("NOM_PP"), nomPp);
        q.setParam(QStringLiteral("LS"), e.LS);
        if (withUip)
            q.setParam(QStringLiteral("UIP"), e.UIP);
        exec(q);
        log_.writelog(QStringLiteral("Платежка"));
        logParams(q);
    };

    if (!e.multiAccount) {
        log_.writelog(QStringLiteral("Добавление платежа одиночное."));
        std::array<QString, 6> exp;
        for (int n = 0; n < 5; ++n)
            exp[n] = f.extra[n].text;
        insertPayment(amountWithFee, e.LS_ID, e.BARCD_NUM, exp, e.TXT_USL);
        log_.writelog(QStringLiteral("Добавление комиссии одиночное."));
        insertCommission(com.commissionSum);
        if (!e.KOD_ORG.isEmpty()) {
            log_.writelog(QStringLiteral("Добавление платежки одиночное."));
            insertPp(true);
        }
    } else {
        const std::vector<Money> shares = CommissionCalculator::prorate(e.payerCommission, e.providerCommission, entryAmounts);
        bool first = true;
        for (size_t n = 0; n < entryAmounts.size(); ++n) {
            if (!(entryAmounts[n] > Money()))
                continue;
            if (!first) {
                uid = nextId(QStringLiteral("uid_gen"));
                comUid = nextId(QStringLiteral("uid_gen"));
            }
            first = false;
            const AccountEntry& a = e.accounts[n];
            log_.writelog(QStringLiteral("Добавление платежа множественное."));
            insertPayment(entryAmounts[n], e.LS_ID.isEmpty() ? QString() : a.LS_ID, a.BARCD_NUM, {}, f.extra[n].label);
            log_.writelog(QStringLiteral("Добавление комиссии множественное."));
            insertCommission(shares[n]);
            if (!e.KOD_ORG.isEmpty()) {
                log_.writelog(QStringLiteral("Добавление платежки множественное."));
                insertPp(false);
            }
        }
    }

    // 15. the entry window's pending list
    if (PendingPayments* pending = p.pendingPayments()) {
        StoredPayment sp;
        sp.UID = last_.UIDs.isEmpty() ? uid : last_.UIDs.first();
        sp.FR_UID = frUid;
        sp.total = amountWithFee + e.payerCommission;
        sp.lineText = (s.PRIM + QString(22, QLatin1Char(' '))).left(32) + QLatin1Char(' ') + sp.total.text();
        const QString highlighted = pending->highlightedDebtLsId();
        sp.LS_ID = highlighted.isEmpty() ? e.LS_ID : highlighted;
        pending_ = sp;
    }
    return true;
}

} // namespace kvp::payment
