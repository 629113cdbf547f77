/*
 * Prepares one payment for the parameters window: it loads the account or new-payment state from
 * the database into PaymentEdit e_, the service settings into s_, the payee into payee_, and the
 * shown form into PaymentForm f_. load runs a fixed order: reset, account or address, address
 * texts, then the group, subgroup, service, payee, settings and payee-details chain, where each
 * step reloads the next, then panels, sums, purpose and bar code. The edit methods take each
 * keystroke into e_ and f_, and the leave methods recompute sums and purpose. Statements are
 * cached per SQL text by stmt. ok, series, check, identifyClient and addPayee use optional
 * collaborators and report unavailability without them.
 */
#include "payment/payment_parameters.h"
#include "base/command_registry.h"
#include "base/working_state.h"
#include "db/query.h"
#include "payment/barcode_item.h"
#include "payment/commission_rules.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include <QDate>
#include <algorithm>
#include <cstdlib>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

// "%" is the key of the "all" entries and, as a LIKE pattern in kServicesSql, matches every group.
const QString kAll = QStringLiteral("%");

// Each counter row can give up to three slots: day, night and maximum values, in columns 2 to 4.
const char* kCountersSql = "select c.id, c.srv_nm, c.day_val, c.night_val, c.max_val, c.val_fmt, c.cnt_num "
                           "from counters c where ls_id=:ls_id order by c.id";

// loadAccount reads these columns by position (0 to 39), so their order must stay as written.
const char* kAccountSql =
    "select ls.clnt_id,ls.adr_id,ls.kod_srv,idntf.fio,adr.code,adr.dom,adr.korp,adr.kv, nom_ab,\n"
    "data, sum_usl,phone_num,pok_sch1,pok_sch2,pok_sch3,pok_sch4,pok_sch5,pok_sch6,pok_sch7,\n"
    "rs_imp_id,service.kod_grp,srv_grp.kod_anc,abon,idntf.sotr,ls.adr_src,ls.txt_usl,pok_sch8,pok_sch9,pok_sch10,"
    "barcd_num,kod_org,exp1,exp2,exp3,exp4,exp5,adr.bld, ls.com_type, ls.tarif, service.perfmt from ls\n"
    "inner join adr on adr.adr_id=ls.adr_id\n"
    "inner join idntf on idntf.clnt_id=ls.clnt_id\n"
    "inner join service on ls.kod_srv=service.kod_srv\n"
    "left join srv_grp on service.kod_grp=srv_grp.kod_grp\n"
    "where ls.ls_id=:ls_id";

// Other accounts with the same subscriber number, phone, service, client and address, ordered by
// bar code; more than one row makes a multi-account payment.
const char* kFurtherAccountsSql =
    "select ls.ls_id,ls.barcd_num,ls.sum_usl,ls.txt_usl from ls where ls.nom_ab=:nom_ab and ls.phone_num=:phone "
    "and ls.kod_srv=:kod_srv and clnt_id=:clnt_id and adr_id=:adr_id order by 2";

// loadNewPayment appends the adr_id condition when an address id is known.
const char* kAddressSql = "select code,dom,korp,kv,adr_id,bld from adr where clnt_id=:clnt_id ";

// A code prefix; the first row in code order is taken as the level's name.
const char* kOkatoSql = "SELECT NAME,SOCR,code FROM OKATO2 WHERE code starting with :CODE order by code";

// Columns 3 and 4 are the street's own OKTMO and the one of its five-character OKATO prefix,
// passed to setOktmo.
const char* kStreetSql =
    "SELECT NAME,SOCR,code,(select first 1 oktmo2 from oktmo where okato=KL_STRT.okato),"
    "(select first 1 oktmo2 from oktmo where okato=substring (KL_STRT.okato from 1 for 5)||'000000') "
    "FROM KL_STRT WHERE code=:CODE";

const char* kGroupsSql = "SELECT KOD_GRP,NAM_GRP FROM SRV_GRP WHERE KOD_ANC IS NULL ORDER BY NAM_GRP;";
const char* kSubgroupsSql = "SELECT KOD_GRP,NAM_GRP FROM SRV_GRP WHERE KOD_ANC =:kod_grp ORDER BY NAM_GRP;";
// Services of the department or of none, not blocked and not IS_K, in the given group or in any
// group whose parent it is.
const char* kServicesSql =
    "SELECT PRIM,KOD_SRV FROM SERVICE WHERE \n"
    "(PODR=:PODR OR PODR is null) AND IS_K=0 AND\n"
    "((KOD_GRP LIKE :KOD_GRP) OR (KOD_GRP IN (SELECT KOD_GRP FROM SRV_GRP AS A WHERE A.KOD_ANC=:KOD_GRP)))\n"
    "AND BLK IS NULL ORDER BY PRIM;";
const char* kPayeesSql = "SELECT ORGN.KOD_ORG,SPAYEE FROM ORGN INNER JOIN ORG_SRV ON ORGN.KOD_ORG=ORG_SRV.KOD_ORG "
                         "WHERE ORG_SRV.KOD_SRV=:KOD_SRV ORDER BY SPAYEE ;";
// loadSettings reads these 59 columns by position.
const char* kSettingsSql =
    "SELECT komis, pp, min_sum, comment, srv_cat, use_ls,rs.rs_checkurl,rs.rs_payurl,rs.rs_commiturl,rek,\n"
    "(SELECT komis FROM SERVICE as a WHERE a.kod_srv=SERVICE.KOD_K),\n"
    "(SELECT min_sum FROM SERVICE as b WHERE b.kod_srv=SERVICE.KOD_K),prim,exp_per,exp_aft,kod_k,rs.rs_psw \n"
    ",CNTR1, CNTR2, CNTR3, CNTR4, CNTR5, CNTR6, CNTR7, CNTR8, CNTR9, CNTR10, EXP1, EXP2, EXP3, EXP4, EXP5,\n"
    "EXP6, EXP7, EXP8, EXP9, EXP10 \n"
    ",max_sum, (SELECT max_sum FROM SERVICE as c WHERE c.kod_srv=SERVICE.KOD_K),LS_BARPOS,SUM_BARPOS,LSLENMIN,"
    "LSLENMAX,LOGO\n"
    ",prn1,prn2,prn3,prn4,prn5,prn6,prn7,prn8,prn9,prn10,lssymb,per_barpos,service_id, srv_inn, perfmt\n"
    " FROM SERVICE left join rs on service.rs_id=rs.rs_id left join fldnm on service.kod_srv=fldnm.kod_srv "
    "WHERE SERVICE.KOD_SRV=:KOD_SRV";
const char* kPayeeSql = "SELECT PAYEE, INN, ACC, BANK, BIK, CACC, KPP, NAZN, KBK, OKATO FROM ORGN WHERE KOD_ORG=:KOD_ORG;";
const char* kKbkListSql = "SELECT KBK FROM KBK WHERE KBK STARTING WITH :KBK ORDER BY KBK;";
const char* kKbkHintSql = "SELECT PRIM FROM KBK WHERE KBK=:KBK";

// Matches the text in the service name, the payee's short name or its INN; applyServiceSearch uses
// columns 0 to 3.
const char* kServiceSearchSql =
    "select service.kod_grp,srv_grp.kod_anc,service.kod_srv,orgn.kod_org,service.prim,orgn.spayee,orgn.inn\n"
    "from service\n"
    "inner join srv_grp on service.kod_grp=srv_grp.kod_grp\n"
    "left join org_srv on service.kod_srv=org_srv.kod_srv\n"
    "left join orgn on org_srv.kod_org=orgn.kod_org\n"
    "where service.is_k<>'1' and service.blk is null\n"
    "and (service.prim containing :flt or orgn.spayee containing :flt or orgn.inn containing :flt)\n"
    "order by 3,4";

// The two OKTMO sub-selects of the address pickers, for a table alias.
QString oktmoColumns(const QString& table)
{
    // %1 is the table alias; the columns become positions 3 and 4 of each picker row, read by
    // applyLevel.
    return QStringLiteral("(select first 1 oktmo2 from oktmo where okato=%1.okato) AS OKTMO_1,"
                          "(select first 1 oktmo2 from oktmo where okato=substring (%1.okato from 1 for 5)||'000000') "
                          "AS OKTMO_2")
        .arg(table);
}

// 1-based like SQL substring: digits(code, 6, 3) is the code's 6th to 8th characters.
QString digits(const QString& code, int from, int count) { return code.mid(from - 1, count); }

// Pads only; longer text is kept whole. Example: padRight("77", 9, '0') gives "770000000".
QString padRight(const QString& s, int width, QChar c) { return s.size() >= width ? s : s + QString(width - s.size(), c); }

QString tariffText(const QString& dbText)
{
    // Trimmed and with a decimal point, so a stored "1,25" becomes "1.25".
    QString t = dbText.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

// Text that decimal_scaled cannot read counts as 0, so it is not positive.
bool tariffPositive(const QString& t) { return decimal_scaled(t, 6).value_or(0) > 0; }

} // namespace

// The bar code parser works in the same transaction as the queries here.
PaymentParameters::PaymentParameters(Transaction& tr, const base::WorkingState& ws, Log& log, UserDialogs& dialogs,
                                     Clock& clock)
    : tr_(tr), ws_(ws), log_(log), dialogs_(dialogs), clock_(clock), barcode_(std::make_unique<BarcodeParser>(tr))
{
}

PaymentParameters::~PaymentParameters() = default;

Query& PaymentParameters::stmt(const QString& sql)
{
    // Keyed by the exact SQL text, so the two address statements of loadNewPayment are cached
    // apart. Each Query lives on the heap behind a shared pointer, so the returned reference stays
    // valid after later insertions.
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.insert(sql, std::make_shared<Query>(tr_, sql));
    return **it;
}

// --------------------------------------------------------------------------------------------- loading

void PaymentParameters::reset(const PaymentOpening& o)
{
    // All four state blocks start empty, then the opening's ids, employee flag and client INN are
    // copied in.
    e_ = PaymentEdit();
    s_ = ServiceSettings();
    payee_ = PayeeDetails();
    f_ = PaymentForm();
    kbkHint_.clear();
    e_.LS_ID = o.LS_ID;
    e_.CLNT_ID = o.CLNT_ID;
    e_.ADR_ID = o.ADR_ID;
    e_.closeAfterOk = o.closeAfterOk;
    e_.SOTR = o.employee;
    e_.INN = o.clientInn;
    f_.employeeVisible = !ws_.nosotr;
    f_.employeeChecked = o.employee;
    // seriesAllowed_ is kept apart from the form flag because refreshPanels shows the series
    // button again from it.
    f_.seriesVisible = seriesAllowed_ = o.seriesVisible;
    f_.plusVisible = ws_.new_payee_button_visible && ws_.central_mode.isEmpty();
    f_.inn.text = o.clientInn;
    f_.inn.hint = QString();
    for (int n = 0; n < 10; ++n)
        f_.extra[n].visible = false;
}

void PaymentParameters::load(const PaymentOpening& o)
{
    // The order matters: showAddress needs e_.code from the account or address step, the chain
    // started by loadGroups needs e_.group and e_.KOD_SRV, and the panels and sums need the
    // settings that chain loads.
    reset(o);
    if (!o.LS_ID.isEmpty())
        loadAccount(o);
    else
        loadNewPayment(o);

    showAddress();
    log_.writelog(QStringLiteral("Обновление групп платежей"));
    loadGroups();
    refreshPanels();
    recomputeSums();
    recomputePurpose();

    // In nofio mode the cashier is always asked to scan; otherwise a bar code carried from the
    // client stage is parsed.
    if (ws_.nofio)
        scanBarcode();
    else if (!e_.BARCODE.isEmpty())
        parseBarcode();
}

void PaymentParameters::loadCounters()
{
    Query& q = stmt(QString::fromLatin1(kCountersSql));
    q.setParam(QStringLiteral("ls_id"), e_.LS_ID);
    static const char* const columns[3] = {"day_val", "night_val", "max_val"};
    static const char* const marks[3] = {"Д.", "Н.", "М."};
    // At most 10 slots in all, across rows; null value columns make no slot. Example: day and
    // night set, max null gives two slots labelled "Д." and "Н." plus the service name and meter
    // number.
    for (q.open(); !q.eof() && e_.counters.size() < 10; q.next()) {
        for (int v = 0; v < 3 && e_.counters.size() < 10; ++v) {
            if (q.isNull(2 + v))
                continue;
            CounterSlot s;
            s.id = q.text(0);
            s.column = QString::fromLatin1(columns[v]);
            s.label = QString::fromUtf8(marks[v]) + q.text(1) + QStringLiteral(" №") + q.text(6);
            s.value = q.integer(2 + v);
            // A null val_fmt means no decimals.
            s.decimals = q.isNull(5) ? 0 : static_cast<int>(q.integer(5));
            e_.counters.push_back(s);
        }
    }
    q.close();
}

void PaymentParameters::loadAccount(const PaymentOpening& o)
{
    log_.writelog(QStringLiteral("Запрос информации о л/с"));
    // The scanned code applies only when this account is the one the scan found.
    if (!o.scannedLsId.isEmpty() && o.LS_ID == o.scannedLsId)
        e_.BARCODE = o.scannedBarcode;
    loadCounters();

    Query& q = stmt(QString::fromLatin1(kAccountSql));
    q.setParam(QStringLiteral("ls_id"), e_.LS_ID);
    q.open();
    if (!q.eof()) {
        e_.CLNT_ID = q.text(0);
        e_.ADR_ID = q.text(1);
        e_.KOD_SRV = q.text(2);
        e_.FIO = q.text(3);
        e_.code = q.text(4);
        e_.DOM = q.text(5);
        e_.KORP = q.text(6);
        e_.KV = q.text(7);
        e_.NOM_AB = q.text(8);
        e_.MES = q.text(9);
        e_.debt = q.isNull(10) ? Money() : q.amount(10);
        e_.debtText = e_.debt.text();
        e_.PHONE_NUM = q.text(11);
        std::array<qint64, 10> pok{};
        // Columns 12 to 18 are readings 1 to 7, and columns 26 to 28 readings 8 to 10; nulls read
        // as 0.
        for (int i = 0; i < 7; ++i)
            pok[i] = q.isNull(12 + i) ? 0 : q.integer(12 + i);
        for (int i = 0; i < 3; ++i)
            pok[7 + i] = q.isNull(26 + i) ? 0 : q.integer(26 + i);
        if (!q.isNull(19)) {
            const QDateTime imp = q.timestamp(19);
            // a stamp within 10 seconds of now is the row's own update, not an import
            if (std::abs(imp.msecsTo(clock_.now())) > 10000)
                e_.importDate = imp;
        }
        const QString kodGrp = q.text(20);
        const QString kodAnc = q.text(21);
        // A service group with a parent is a subgroup: the parent becomes the group.
        if (kodAnc.isEmpty()) {
            e_.group = kodGrp;
            e_.subgroup.clear();
        } else {
            e_.group = kodAnc;
            e_.subgroup = kodGrp;
        }
        e_.ABON = q.isNull(22) ? QString() : q.amount(22).text();
        e_.SOTR = q.text(23) == QLatin1String("1");
        f_.employeeChecked = e_.SOTR;
        e_.ADR_SRC = q.text(24);
        e_.TXT_USL = q.text(25);
        e_.BARCD_NUM = q.text(29);
        e_.KOD_ORG = q.text(30);
        for (int i = 0; i < 5; ++i)
            e_.EXP[i] = q.text(31 + i);
        e_.BLD = q.text(36);
        e_.COM_TYPE = q.text(37);
        e_.accountTariff = tariffText(q.text(38));
        const QString perfmt = q.text(39);
        // An empty period becomes last month in the service's period format. Example: on 15 March
        // it is February.
        if (e_.MES.isEmpty())
            e_.MES = periodText(clock_.now().date().addMonths(-1), perfmt);

        e_.accountReadings = pok;
        e_.rowDebt = e_.debt;
        // Counter slots give the previous values and decimals; without them the account row's
        // readings are used.
        if (!e_.counters.empty()) {
            for (size_t i = 0; i < e_.counters.size(); ++i) {
                e_.counterValues[i] = e_.counters[i].value;
                e_.previous[i] = e_.counters[i].value;
                e_.decimals[i] = e_.counters[i].decimals;
            }
        } else {
            e_.previous = pok;
        }
        // The current readings start equal to the previous ones, so an untouched meter adds no
        // consumption.
        e_.current = e_.previous;
        e_.tariff[0] = e_.accountTariff;
    }
    q.close();
    for (int i = 0; i < 5; ++i)
        f_.extra[i].text = e_.EXP[i];
    f_.sum.text = e_.debtText;
    f_.abon.text = e_.ABON;

    // the account row fixes the address, the service and the account
    applyAddressEnabled(false);
    f_.groups.enabled = f_.subgroups.enabled = f_.services.enabled = false;
    f_.findEnabled = false;
    f_.ls.enabled = f_.barcdNum.enabled = f_.phone.enabled = false;
    f_.payees.enabled = true;

    loadFurtherAccounts();
}

void PaymentParameters::loadFurtherAccounts()
{
    log_.writelog(QStringLiteral("Запрос информации о дополнительных л/с"));
    Query& q = stmt(QString::fromLatin1(kFurtherAccountsSql));
    q.setParam(QStringLiteral("nom_ab"), e_.NOM_AB);
    q.setParam(QStringLiteral("phone"), e_.PHONE_NUM);
    q.setParam(QStringLiteral("kod_srv"), e_.KOD_SRV);
    q.setParam(QStringLiteral("clnt_id"), e_.CLNT_ID);
    q.setParam(QStringLiteral("adr_id"), e_.ADR_ID);
    struct Row {
        QString id, barcd, txt;
        Money sum;
    };
    std::vector<Row> rows;
    for (q.open(); !q.eof(); q.next())
        rows.push_back({q.text(0), q.text(1), q.text(3), q.isNull(2) ? Money() : q.amount(2)});
    q.close();
    // One row or none means a single account and nothing changes.
    if (rows.size() <= 1)
        return;

    e_.multiAccount = true;
    e_.BARCD_NUM.clear();
    f_.sum.readOnly = true;
    // Every account is kept for storing, but only the first 10 get an extra field. Each field
    // shows the account's sum and its text cut to 32 characters, or "№ ш/к " and the bar code when
    // the text is empty.
    for (size_t i = 0; i < rows.size(); ++i) {
        e_.accounts.push_back({rows[i].id, rows[i].barcd, rows[i].sum});
        if (i >= 10)
            continue;
        LineField& x = f_.extra[i];
        x.visible = true;
        x.text = rows[i].sum.text();
        x.label = rows[i].txt.isEmpty() ? QStringLiteral("№ ш/к ") + rows[i].barcd : rows[i].txt.left(32);
    }
    for (size_t i = rows.size(); i < 10; ++i)
        f_.extra[i].visible = false;
}

void PaymentParameters::loadNewPayment(const PaymentOpening& o)
{
    // A new payment has no service yet; the name comes from the client stage.
    e_.KOD_SRV.clear();
    e_.ADR_SRC.clear();
    e_.COM_TYPE.clear();
    e_.FIO = o.clientName;
    log_.writelog(QStringLiteral("Запрос информации об адресе"));
    QString sql = QString::fromLatin1(kAddressSql);
    if (!e_.ADR_ID.isEmpty())
        sql += QStringLiteral("and adr_id=:adr_id");
    Query& q = stmt(sql);
    q.setParam(QStringLiteral("clnt_id"), e_.CLNT_ID);
    if (!e_.ADR_ID.isEmpty())
        q.setParam(QStringLiteral("adr_id"), e_.ADR_ID);
    q.open();
    // Only the first address row is used; it also supplies the address id when none was given.
    if (!q.eof()) {
        e_.code = q.text(0);
        e_.DOM = q.text(1);
        e_.KORP = q.text(2);
        e_.KV = q.text(3);
        e_.ADR_ID = q.text(4);
        e_.BLD = q.text(5);
    }
    q.close();
    // Without an address the default city code from the working state is padded with zeros to 17
    // characters.
    if (e_.code.isEmpty())
        e_.code = padRight(ws_.def_cit, 17, QLatin1Char('0'));
    e_.group = kAll;
    e_.subgroup.clear();
    // The period is always last month as MM.yyyy here; the service's period format is not known
    // yet.
    e_.MES = clock_.now().date().addMonths(-1).toString(QStringLiteral("MM.yyyy"));
    applyAddressEnabled(true);
    f_.groups.enabled = f_.subgroups.enabled = f_.services.enabled = f_.payees.enabled = true;
    f_.findEnabled = true;
    f_.ls.enabled = f_.barcdNum.enabled = f_.phone.enabled = true;
    f_.plusEnabled = true;
}

void PaymentParameters::applyAddressEnabled(bool enabled)
{
    f_.addressEnabled = enabled;
    for (LineField* x : {&f_.dom, &f_.korp, &f_.bld, &f_.kv})
        x->enabled = enabled;
}

// ---------------------------------------------------------------------------------------------- address

void PaymentParameters::setOktmo(const QString& direct, const QString& fallback)
{
    // The street's own OKTMO wins; the prefix's OKTMO is the fallback. e_.OKATO follows the shown
    // text.
    f_.oktmo.text = direct.isEmpty() ? fallback : direct;
    e_.OKATO = f_.oktmo.text;
}

void PaymentParameters::showAddress()
{
    log_.writelog(QStringLiteral("Запрос информации о клиенте"));
    // Code positions: 1–2 region, 3–5 district, 6–8 city, 9–11 locality. A level whose part is
    // "000" gets no text and no query.
    const QString c = e_.code;
    Query& q = stmt(QString::fromLatin1(kOkatoSql));
    auto lookup = [&](const QString& prefix, bool socrFirst) {
        q.setParam(QStringLiteral("CODE"), prefix);
        q.open();
        QString text;
        if (!q.eof())
            text = socrFirst ? q.text(1) + QLatin1Char(' ') + q.text(0) : q.text(0) + QLatin1Char(' ') + q.text(1);
        q.close();
        return text;
    };
    // The region's prefix is its two digits padded to 9; the region text is name then
    // abbreviation, while lower levels put the abbreviation first.
    f_.reg.text = lookup(padRight(digits(c, 1, 2), 9, QLatin1Char('0')), false);
    f_.gor.text = digits(c, 6, 3) != QLatin1String("000") ? lookup(digits(c, 1, 5) + digits(c, 6, 3) + QStringLiteral("000"), true)
                                                           : QString();
    f_.rai.text = digits(c, 3, 3) != QLatin1String("000") ? lookup(digits(c, 1, 5) + QStringLiteral("000000"), true) : QString();
    f_.nas.text = digits(c, 9, 3) != QLatin1String("000") ? lookup(digits(c, 1, 11), true) : QString();

    Query& s = stmt(QString::fromLatin1(kStreetSql));
    s.setParam(QStringLiteral("CODE"), c);
    s.open();
    // The street text is cleared first, so a code without a street row shows no street.
    f_.uli.text.clear();
    if (!s.eof()) {
        f_.uli.text = s.text(0) + QLatin1Char(' ') + s.text(1);
        setOktmo(s.text(3), s.text(4));
    }
    s.close();
    log_.writelog(QStringLiteral("Выполнены 4 запроса к КЛАДРу для формирования адреса"));

    f_.fio.text = e_.FIO;
    f_.dom.text = e_.DOM;
    f_.korp.text = e_.KORP;
    f_.bld.text = e_.BLD;
    f_.kv.text = e_.KV;
}

void PaymentParameters::setCode(const QString& code)
{
    e_.code = code;
    e_.ADR_ID.clear();
}

QString PaymentParameters::levelSql(Level level) const
{
    // Every level's picker filters by name prefix (:FLT, upper case). City, district and locality
    // stay inside the current region and exclude the current place itself (:CUR, the first 11
    // characters).
    const QString okatoCols = QStringLiteral("SELECT code,SOCR,NAME,") + oktmoColumns(QStringLiteral("OKATO2")) +
                              QStringLiteral(" FROM OKATO2 WHERE ");
    const QString tail = QStringLiteral(" AND upper(NAME) STARTING WITH :FLT ORDER BY NAME");
    switch (level) {
    case Level::Region:
        // Regions are the codes whose characters 3 to 11 are all zeros.
        return okatoCols + QStringLiteral("substring (code from 3 for 9)='000000000'") + tail;
    case Level::City:
        return okatoCols + QStringLiteral("code STARTING WITH :REG AND substring (code from 6 for 3)<>'000' AND "
                                          "substring (code from 9 for 3)='000' AND substring (code from 1 for 11)<>:CUR "
                                          "AND socr='г'") +
               tail;
    case Level::District:
        return okatoCols + QStringLiteral("code STARTING WITH :REG AND substring (code from 6 for 6)='000000' AND "
                                          "substring (code from 1 for 11)<>:CUR") +
               tail;
    case Level::Locality:
        return okatoCols + QStringLiteral("code STARTING WITH :PREFIX AND substring (code from 9 for 3)<>'000' AND "
                                          "substring (code from 1 for 11)<>:CUR") +
               tail;
    case Level::Street:
        return QStringLiteral("SELECT code,SOCR,NAME,") + oktmoColumns(QStringLiteral("KL_STRT")) +
               QStringLiteral(" FROM KL_STRT WHERE code STARTING WITH :PREFIX") + tail;
    }
    return QString();
}

QVariantMap PaymentParameters::levelParams(Level level) const
{
    const QString c = e_.code;
    QVariantMap p;
    p.insert(QStringLiteral("REG"), digits(c, 1, 2));
    p.insert(QStringLiteral("CUR"), digits(c, 1, 11));
    if (level == Level::Locality)
        p.insert(QStringLiteral("PREFIX"), digits(c, 6, 6) != QLatin1String("000000") ? digits(c, 1, 8) : digits(c, 1, 5));
    else if (level == Level::Street)
        p.insert(QStringLiteral("PREFIX"), digits(c, 1, 11));
    return p;
}

void PaymentParameters::applyLevel(Level level, const QStringList& row)
{
    // A picker row is code, abbreviation, name, then the two OKTMO columns; fewer than 3 columns
    // is ignored.
    if (row.size() < 3)
        return;
    const QString text = level == Level::Region || level == Level::Street ? row[2] + QLatin1Char(' ') + row[1]
                                                                            : row[1] + QLatin1Char(' ') + row[2];
    // Each level clears the texts below it, since a new place invalidates them.
    switch (level) {
    case Level::Region:
        f_.reg.text = text;
        f_.gor.text.clear();
        f_.rai.text.clear();
        f_.nas.text.clear();
        f_.uli.text.clear();
        break;
    case Level::City:
        f_.gor.text = text;
        f_.rai.text.clear();
        f_.nas.text.clear();
        f_.uli.text.clear();
        break;
    case Level::District:
        f_.rai.text = text;
        f_.nas.text.clear();
        f_.uli.text.clear();
        break;
    case Level::Locality:
        f_.nas.text = text;
        f_.uli.text.clear();
        break;
    case Level::Street:
        f_.uli.text = text;
        break;
    }
    setCode(row[0]);
    // OKTMO is taken only when the field is editable; a tax payee with its own OKATO locks it.
    if (f_.oktmo.enabled && row.size() >= 5)
        setOktmo(row[3], row[4]);
}

// ------------------------------------------------------------------------------------- service cascade

void PaymentParameters::loadGroups()
{
    ChoiceBox& b = f_.groups;
    b.keys = {kAll};
    b.texts = {QStringLiteral("Все группы")};
    Query& q = stmt(QString::fromLatin1(kGroupsSql));
    for (q.open(); !q.eof(); q.next()) {
        b.keys << q.text(0);
        b.texts << q.text(1);
    }
    q.close();
    // An unknown group (indexOf gives -1) falls back to row 0, "all", and e_.group is set to the
    // shown key.
    b.current = std::max(0, static_cast<int>(b.keys.indexOf(e_.group)));
    e_.group = b.currentKey();
    loadSubgroups();
}

void PaymentParameters::loadSubgroups()
{
    log_.writelog(QStringLiteral("Обновление подгрупп"));
    ChoiceBox& b = f_.subgroups;
    b.keys = {kAll};
    b.texts = {QStringLiteral("Все типы")};
    Query& q = stmt(QString::fromLatin1(kSubgroupsSql));
    q.setParam(QStringLiteral("kod_grp"), e_.group);
    for (q.open(); !q.eof(); q.next()) {
        b.keys << q.text(0);
        b.texts << q.text(1);
    }
    q.close();
    // An empty subgroup selects "all"; one not in the list leaves no row chosen.
    b.current = e_.subgroup.isEmpty() ? 0 : static_cast<int>(b.keys.indexOf(e_.subgroup));
    loadServices();
}

void PaymentParameters::loadServices()
{
    log_.writelog(QStringLiteral("Обновление поставщика"));
    ChoiceBox& b = f_.services;
    b.keys.clear();
    b.texts.clear();
    // The subgroup narrows the list unless it is empty or "all"; an empty key becomes "%".
    const QString key = e_.subgroup.isEmpty() || e_.subgroup == kAll ? e_.group : e_.subgroup;
    Query& q = stmt(QString::fromLatin1(kServicesSql));
    q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
    q.setParam(QStringLiteral("KOD_GRP"), key.isEmpty() ? kAll : key);
    for (q.open(); !q.eof(); q.next()) {
        b.texts << q.text(0);
        b.keys << q.text(1);
    }
    q.close();
    // No row is chosen when the service is not listed, for example after chooseGroup cleared it.
    b.current = static_cast<int>(b.keys.indexOf(e_.KOD_SRV));
    loadPayees();
}

void PaymentParameters::loadPayees()
{
    log_.writelog(QStringLiteral("Обновление получателей"));
    ChoiceBox& b = f_.payees;
    b.keys.clear();
    b.texts.clear();
    Query& q = stmt(QString::fromLatin1(kPayeesSql));
    q.setParam(QStringLiteral("KOD_SRV"), e_.KOD_SRV);
    for (q.open(); !q.eof(); q.next()) {
        b.keys << q.text(0);
        b.texts << q.text(1);
    }
    q.close();
    // The known payee stays chosen; otherwise the first one is used, and e_.KOD_ORG then follows
    // the box.
    b.current = static_cast<int>(b.keys.indexOf(e_.KOD_ORG));
    if (b.current < 0 && !b.keys.isEmpty())
        b.current = 0;
    e_.KOD_ORG = b.currentKey();
    loadSettings();
}

void PaymentParameters::loadSettings()
{
    log_.writelog(QStringLiteral("Информация о поставщике"));
    // Settings start empty, so a service with no row gets blank values.
    s_ = ServiceSettings();
    s_.KOD_SRV = e_.KOD_SRV;
    CommissionConfig figures;
    Query& q = stmt(QString::fromLatin1(kSettingsSql));
    q.setParam(QStringLiteral("KOD_SRV"), e_.KOD_SRV);
    q.open();
    if (!q.eof()) {
        // Payer commission is columns 0, 2 and 37; provider commission (the KOD_K service's) is
        // columns 10, 11 and 38.
        figures.payer.rate = Percent::parseOr0(q.text(0));
        s_.PP = q.text(1);
        figures.payer.min = Money::parseOr0(q.text(2));
        s_.COMMENT = q.text(3);
        s_.SRV_CAT = q.text(4);
        s_.USE_LS = static_cast<int>(q.isNull(5) ? 0 : q.integer(5));
        s_.gateway.USE_LS = s_.USE_LS;
        s_.gateway.RS_CHECKURL = q.text(6);
        s_.gateway.RS_PAYURL = q.text(7);
        s_.gateway.RS_COMMITURL = q.text(8);
        s_.REK = q.text(9);
        figures.provider.rate = Percent::parseOr0(q.text(10));
        figures.provider.min = Money::parseOr0(q.text(11));
        s_.PRIM = q.text(12);
        s_.EXP_PER = q.text(13);
        s_.EXP_AFT = q.text(14);
        s_.KOD_K = q.text(15);
        s_.gateway.RS_PSW = q.text(16);
        for (int i = 0; i < 10; ++i)
            s_.CNTR[i] = q.text(17 + i);
        for (int i = 0; i < 10; ++i)
            s_.EXP[i] = q.text(27 + i);
        figures.payer.max = Money::parseOr0(q.text(37));
        figures.provider.max = Money::parseOr0(q.text(38));
        s_.LS_BARPOS = barcode_first_position(q.text(39));
        s_.SUM_BARPOS = q.text(40);
        s_.LSLENMIN = q.isNull(41) ? 0 : static_cast<int>(q.integer(41));
        s_.LSLENMAX = q.isNull(42) ? 0 : static_cast<int>(q.integer(42));
        s_.LOGO = q.bytes(43);
        for (int i = 0; i < 10; ++i)
            e_.printFlag[i] = q.text(44 + i) == QLatin1String("1");
        s_.LSSYMB = q.text(54);
        s_.PER_BARPOS = q.text(55);
        s_.SERVICE_ID = q.text(56);
        s_.innFlag = q.text(57) == QLatin1String("1");
        s_.PERFMT = q.text(58);
    }
    q.close();
    // An empty category counts as "0", the ordinary payment that purposeText builds a text for.
    if (s_.SRV_CAT.isEmpty())
        s_.SRV_CAT = QStringLiteral("0");
    s_.commission = CommissionRules::configure(
        figures, e_.COM_TYPE, CommissionRules(tr_).departmentOverride(e_.KOD_SRV, ws_.cur_podr));

    applyCounterDefinitions();
    if (!s_.EXP[9].isEmpty()) {
        // The tenth extra definition renames the account field and the receipt word.
        s_.accountLabel = s_.receiptWord = s_.EXP[9];
    } else {
        s_.accountLabel = QStringLiteral("Номер лицевого счета");
        s_.receiptWord = QStringLiteral("Абонент");
    }
    f_.ls.label = s_.accountLabel;
    // With several accounts the extra fields hold the accounts' sums, so service definitions must
    // not replace them.
    if (!e_.multiAccount)
        applyExtraDefinitions();

    f_.logo = s_.LOGO;
    // Scanning is offered only for a new payment whose service defines a bar code position.
    f_.scanVisible = !s_.LS_BARPOS.isEmpty() && e_.LS_ID.isEmpty();
    f_.meterVisible = tariffPositive(e_.tariff[0]);
    f_.focusFirstReading = f_.meterVisible;
    recomputeSums();
    refreshPayeeDetails();
}

void PaymentParameters::applyCounterDefinitions()
{
    // For each of the 10 slots: a loaded counter, else a service definition, else hidden when
    // namedcnt is set, else a generic "Счетчик n".
    for (int n = 0; n < 10; ++n) {
        LineField& sch = f_.sch[n];
        LineField& pok = f_.pok[n];
        sch.visible = pok.visible = true;
        if (static_cast<size_t>(n) < e_.counters.size()) {
            const QString label = e_.counters[n].label;
            sch.label = label.left(10);
            sch.hint = pok.hint = label;
            e_.tariff[n] = n == 0 ? e_.accountTariff : QString();
        } else if (!s_.CNTR[n].isEmpty()) {
            // Definition format "label|decimals|tariff". Example: "Вода|3|12,5" gives label
            // "Вода", 3 decimals (clamped to 0..9) and tariff "12.5". Slot 0 keeps the account's
            // tariff if it is positive.
            const QStringList parts = s_.CNTR[n].split(QLatin1Char('|'));
            sch.label = parts[0].left(10);
            sch.hint = pok.hint = parts[0];
            e_.decimals[n] = parts.size() > 1 ? static_cast<int>(std::clamp<qint64>(strtointx(parts[1]), 0, 9)) : 0;
            const QString defTariff = parts.size() > 2 ? tariffText(parts[2]) : QStringLiteral("0");
            e_.tariff[n] = n == 0 && tariffPositive(e_.accountTariff) ? e_.accountTariff : defTariff;
        } else if (ws_.namedcnt) {
            sch.visible = pok.visible = false;
            sch.label.clear();
            sch.hint = pok.hint = QString();
            e_.decimals[n] = 0;
            e_.tariff[n] = n == 0 ? e_.accountTariff : QString();
        } else {
            sch.label = QStringLiteral("Счетчик ") + QString::number(n + 1);
            sch.hint = pok.hint = QString();
            e_.decimals[n] = 0;
            e_.tariff[n] = n == 0 ? e_.accountTariff : QString();
        }
    }
}

void PaymentParameters::applyExtraDefinitions()
{
    // Defaults are written only for a new payment, so an account's stored extra values stay.
    const bool fresh = e_.LS_ID.isEmpty();
    for (int n = 0; n < 5; ++n) {
        LineField& x = f_.extra[n];
        e_.amountField[n] = false;
        if (s_.EXP[n].isEmpty()) {
            x.visible = false;
            x.label.clear();
            if (fresh)
                x.text.clear();
            continue;
        }
        // Definition format "label|default"; a label starting with '#' marks an amount field, and
        // the '#' is removed.
        const int bar = s_.EXP[n].indexOf(QLatin1Char('|'));
        QString label = bar < 0 ? s_.EXP[n] : s_.EXP[n].left(bar);
        const QString def = bar < 0 ? QString() : s_.EXP[n].mid(bar + 1);
        if (label.startsWith(QLatin1Char('#'))) {
            e_.amountField[n] = true;
            label.remove(0, 1);
        }
        x.visible = true;
        x.label = label;
        if (fresh)
            x.text = def;
    }
    for (int n = 5; n < 10; ++n) {
        f_.extra[n].visible = false;
        f_.extra[n].text.clear();
    }
}

void PaymentParameters::chooseGroup(const QString& key)
{
    // A new group clears subgroup, service and payee, then the chain reloads from subgroups.
    e_.group = key;
    e_.subgroup.clear();
    e_.KOD_SRV.clear();
    e_.KOD_ORG.clear();
    f_.groups.current = static_cast<int>(f_.groups.keys.indexOf(key));
    loadSubgroups();
    refreshPanels();
    recomputePurpose();
}

void PaymentParameters::chooseSubgroup(const QString& key)
{
    e_.subgroup = key;
    e_.KOD_SRV.clear();
    e_.KOD_ORG.clear();
    f_.subgroups.current = static_cast<int>(f_.subgroups.keys.indexOf(key));
    loadServices();
    refreshPanels();
    recomputePurpose();
}

void PaymentParameters::chooseService(const QString& key)
{
    // Reloading services keeps the chosen key and reloads payees and settings for it.
    e_.KOD_SRV = key;
    e_.KOD_ORG.clear();
    loadServices();
    refreshPanels();
    recomputePurpose();
}

void PaymentParameters::choosePayee(const QString& key)
{
    e_.KOD_ORG = key;
    f_.payees.current = static_cast<int>(f_.payees.keys.indexOf(key));
    refreshPayeeDetails();
    refreshPanels();
    recomputePurpose();
}

QString PaymentParameters::serviceSearchSql() { return QString::fromLatin1(kServiceSearchSql); }

void PaymentParameters::applyServiceSearch(const QStringList& row)
{
    if (row.size() < 4)
        return;
    // Same group and parent rule as in loadAccount; loadGroups then rebuilds the whole chain
    // around the found service and payee.
    if (row[1].isEmpty()) {
        e_.group = row[0];
        e_.subgroup.clear();
    } else {
        e_.group = row[1];
        e_.subgroup = row[0];
    }
    e_.KOD_SRV = row[2];
    e_.KOD_ORG = row[3];
    loadGroups();
    refreshPanels();
    recomputePurpose();
}

// ------------------------------------------------------------------------------------- payee details

QString PaymentParameters::payeeName(const QString& payee, const QString& payeeAccount)
{
    if (payeeAccount.isEmpty())
        return payee;
    // The last character of the name is replaced by " л сч. ", the account and ')'. Example: "Org
    // (X)" with account 123 gives "Org (X л сч. 123)".
    return payee.left(payee.size() - 1) + QStringLiteral(" л сч. ") + payeeAccount + QLatin1Char(')');
}

void PaymentParameters::refreshPayeeDetails()
{
    log_.writelog(QStringLiteral("Обновление реквизитов"));
    payee_ = PayeeDetails();
    // Category "1" is the tax payment, whose KBK and OKATO come from the payee when it has them.
    const bool tax = s_.SRV_CAT == QLatin1String("1");
    if (!e_.KOD_ORG.isEmpty()) {
        Query& q = stmt(QString::fromLatin1(kPayeeSql));
        q.setParam(QStringLiteral("KOD_ORG"), e_.KOD_ORG);
        q.open();
        if (!q.eof()) {
            payee_.PAYEE = q.text(0);
            payee_.INN = q.text(1);
            payee_.ACC = q.text(2);
            payee_.BANK = q.text(3);
            payee_.BIK = q.text(4);
            payee_.CACC = q.text(5);
            payee_.KPP = q.text(6);
            payee_.NAZN = q.text(7);
            payee_.KBK = q.text(8);
            payee_.OKATO = q.text(9);
        }
        q.close();
        payee_.PAYEE = payeeName(payee_.PAYEE, e_.LS);
        if (tax) {
            // A payee KBK is fixed and locked; without one the cashier types it.
            if (!payee_.KBK.isEmpty()) {
                f_.kbk.text = payee_.KBK;
                f_.kbk.enabled = false;
                e_.KBK = payee_.KBK;
            } else {
                f_.kbk.text.clear();
                f_.kbk.enabled = true;
                e_.KBK.clear();
            }
            if (!payee_.OKATO.isEmpty()) {
                e_.OKATO = f_.oktmo.text = payee_.OKATO;
                f_.oktmo.enabled = false;
            } else {
                f_.oktmo.enabled = true;
            }
        }
    }
    // Outside tax payments both fields stay editable.
    if (!tax)
        f_.kbk.enabled = f_.oktmo.enabled = true;
    if (e_.KOD_ORG.isEmpty()) {
        // Without a payee the service's REK text, split on '`', gives name, account, BIK,
        // correspondent account, bank and INN in that order. Leading spaces are stripped, and
        // missing parts are empty.
        QStringList parts = s_.REK.split(QLatin1Char('`'));
        for (QString& p : parts) {
            int i = 0;
            while (i < p.size() && p[i] == QLatin1Char(' '))
                ++i;
            p = p.mid(i);
        }
        auto part = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
        payee_.PAYEE = part(0);
        payee_.ACC = part(1);
        payee_.BIK = part(2);
        payee_.CACC = part(3);
        payee_.BANK = part(4);
        payee_.INN = part(5);
    }
    f_.details = QStringLiteral("Получатель     : ") + payee_.PAYEE + QLatin1Char('\n') +
                 QStringLiteral("ИНН получателя : ") + payee_.INN + QLatin1Char('\n') +
                 QStringLiteral("Счет получателя: ") + payee_.ACC + QLatin1Char('\n') +
                 QStringLiteral("БИК            : ") + payee_.BIK + QLatin1Char('\n') +
                 QStringLiteral("К/сч           : ") + payee_.CACC + QLatin1Char('\n') +
                 QStringLiteral("Банк           : ") + payee_.BANK;
}

// --------------------------------------------------------------------------------------------- panels

QString PaymentParameters::readingText(qint64 value, int decimals)
{
    // Decimals split off the last digits after a comma. Example: 12345 with 3 gives "12,345", 5
    // with 3 gives "0,005", -1500 with 2 gives "-15,00".
    if (decimals <= 0)
        return QString::number(value);
    const bool neg = value < 0;
    const qint64 v = neg ? -value : value;
    const qint64 scale = power_of_ten(decimals);
    return (neg ? QStringLiteral("-") : QString()) + QString::number(v / scale) + QLatin1Char(',') +
           QStringLiteral("%1").arg(v % scale, decimals, 10, QLatin1Char('0'));
}

void PaymentParameters::writeReadings()
{
    // Both the shown meter and reading start from the previous value, and the current reading is
    // reset to it.
    for (int n = 0; n < 10; ++n) {
        f_.sch[n].text = readingText(e_.previous[n], e_.decimals[n]);
        f_.pok[n].text = f_.sch[n].text;
        e_.current[n] = e_.previous[n];
    }
}

void PaymentParameters::refreshPanels()
{
    log_.writelog(QStringLiteral("Обновление параметров"));
    // The tax panel sets the fixed defaults and returns early, so the readings and standard fields
    // are not rewritten.
    if (s_.SRV_CAT == QLatin1String("1")) {
        f_.standardPanel = false;
        f_.taxPanel = true;
        f_.checkVisible = false;
        e_.LS.clear();
        f_.payeeLs.text.clear();
        e_.OSNPLAT = QStringLiteral("0");
        e_.STATPLAT = QStringLiteral("13");
        e_.NALPRD = QStringLiteral("0");
        e_.DATAND = QStringLiteral("0");
        e_.TIPNP = QStringLiteral("0");
        e_.UIP = QStringLiteral("0");
        f_.osnplat.text = e_.OSNPLAT;
        f_.statplat.text = e_.STATPLAT;
        f_.nalprd.text = e_.NALPRD;
        f_.datand.text = e_.DATAND;
        f_.tipnp.text = e_.TIPNP;
        f_.uip.text = e_.UIP;
        return;
    }
    // ordinary payment: the standard panel
    e_.NALPRD.clear();
    e_.STATPLAT.clear();
    e_.OSNPLAT.clear();
    e_.DATAND.clear();
    e_.TIPNP.clear();
    e_.KBK.clear();
    e_.UIP.clear();
    for (LineField* x : {&f_.kbk, &f_.nalprd, &f_.statplat, &f_.osnplat, &f_.datand, &f_.tipnp, &f_.uip})
        x->text.clear();
    f_.standardPanel = true;
    f_.taxPanel = false;
    f_.ls.text = e_.NOM_AB;
    f_.phone.text = e_.PHONE_NUM;
    f_.barcdNum.text = e_.BARCD_NUM;
    f_.mes.text = e_.MES;
    f_.importDate = e_.importDate.isValid()
                        ? QStringLiteral("Дата импорта данных : ") + e_.importDate.toString(QStringLiteral("dd.MM.yyyy, HH:mm:ss"))
                        : QString();
    // The "Проверка" button is shown only for USE_LS above 1.
    f_.checkVisible = s_.USE_LS > 1;
    f_.seriesVisible = seriesAllowed_; // a debt line is paid once: no series on it
    writeReadings();
    e_.LS.clear();
    f_.payeeLs.text.clear();
}

// ----------------------------------------------------------------------------------------------- sums

SumInput PaymentParameters::sumInput(bool estimate) const
{
    // A snapshot of the shown texts and readings for the calculator. Extras count as amounts only
    // for a single account.
    SumInput in;
    in.amount = f_.sum.text;
    in.fee = f_.abon.text;
    in.multiAccount = e_.multiAccount;
    for (int i = 0; i < 10; ++i) {
        in.extra[i] = f_.extra[i].text;
        in.extraVisible[i] = f_.extra[i].visible;
    }
    for (int i = 0; i < 5; ++i)
        in.extraIsAmount[i] = e_.amountField[i] && !e_.multiAccount;
    in.employee = f_.employeeChecked;
    in.tariff = e_.tariff[0];
    in.currentReading1 = e_.current[0];
    in.previousReading1 = e_.previous[0];
    in.decimals1 = e_.decimals[0];
    in.initialDebt = e_.debt;
    in.estimate = estimate;
    in.idSum = ws_.id_sum;
    in.identificationAsked = e_.identificationAsked;
    return in;
}

void PaymentParameters::recomputeSums(bool estimate)
{
    log_.writelog(QStringLiteral("Обновление суммы"));
    // Extra fields are overwritten only where the calculator returns a text. identificationAsked
    // goes in and comes back, so it persists between recomputations. Each recomputation may show
    // messages.
    const SumOutput out = CommissionCalculator::recompute(sumInput(estimate), s_.commission);
    for (int i = 0; i < 10; ++i)
        if (out.extraText[i])
            f_.extra[i].text = *out.extraText[i];
    f_.sum.text = out.amountText;
    f_.abon.text = out.feeText;
    e_.ABON = out.feeText;
    e_.payerCommission = out.payerCommission;
    e_.providerCommission = out.providerCommission;
    f_.meterVisible = out.meterShown;
    if (out.meterShown) {
        f_.tariff.text = out.tariffText;
        f_.debt.text = out.debtText;
        f_.estimate.text = out.estimateText;
    }
    f_.commission.text = out.commissionText;
    f_.total.text = out.totalText;
    e_.identificationAsked = out.identificationAsked;
    for (const QString& m : out.messages)
        dialogs_.message(m);
}

// -------------------------------------------------------------------------------------------- purpose

QString PaymentParameters::purposeText() const
{
    // A tax payment uses the payee's purpose as it is; other categories, or USE_LS other than 0,
    // get none.
    if (s_.SRV_CAT == QLatin1String("1"))
        return payee_.NAZN;
    if (s_.SRV_CAT != QLatin1String("0") || s_.USE_LS != 0)
        return QString();
    // Example: account "123" under the default label gives "Платеж <NAZN>. Номер лицевого счета:
    // 123. Без НДС.".
    QString t = QStringLiteral("Платеж ") + payee_.NAZN;
    if (!f_.ls.text.isEmpty())
        t += QStringLiteral(". ") + f_.ls.label + QStringLiteral(": ") + f_.ls.text;
    if (!f_.barcdNum.text.isEmpty())
        t += QStringLiteral(". Номер ш/к: ") + f_.barcdNum.text;
    if (!f_.phone.text.isEmpty())
        t += QStringLiteral(". Телефон: ") + f_.phone.text;
    for (int n = 0; n < 5; ++n)
        if (f_.extra[n].visible && !f_.extra[n].text.isEmpty())
            t += QStringLiteral(". ") + f_.extra[n].label + QStringLiteral(": ") + f_.extra[n].text;
    // A reading appears only when its field is visible and the current value is above 0.
    for (int n = 0; n < 10; ++n)
        if (f_.pok[n].visible && e_.current[n] > 0)
            t += QStringLiteral(". ") + f_.sch[n].label + QStringLiteral(": ") + f_.pok[n].text;
    return t + QStringLiteral(". Без НДС.");
}

void PaymentParameters::recomputePurpose()
{
    log_.writelog(QStringLiteral("Обновление назначения"));
    e_.N_PLAT = purposeText();
    f_.purpose.text = e_.N_PLAT;
    // The purpose field is shown only when USE_LS is 0.
    f_.purpose.visible = s_.USE_LS == 0;
}

// --------------------------------------------------------------------------------------------- typing

QString PaymentParameters::editReading(int n, const QString& text)
{
    // An index outside 0 to 9 leaves the text unchanged.
    if (n < 0 || n >= 10)
        return text;
    if (!textAccepted(text, readingAccepts))
        return f_.pok[n].text; // pasted text the field refuses leaves it as it was
    // Only digits are kept and leading zeros removed, keeping one. Example: "0012,5" with 1
    // decimal becomes "125", the value 125, shown as "12,5".
    QString d;
    for (QChar c : text)
        if (c.isDigit())
            d += c;
    while (d.size() > 1 && d.startsWith(QLatin1Char('0')))
        d.remove(0, 1);
    e_.readingTooBig[n] = d.size() > kMaxReadingDigits;
    if (e_.readingTooBig[n]) {
        // kept as typed for the message; the sums go on with the previous reading
        e_.current[n] = e_.previous[n];
        f_.pok[n].text = d;
        recomputePurpose();
        return f_.pok[n].text;
    }
    // Empty input means a reading of 0.
    e_.current[n] = d.isEmpty() ? 0 : d.toLongLong();
    f_.pok[n].text = readingText(e_.current[n], e_.decimals[n]);
    recomputePurpose();
    return f_.pok[n].text;
}

void PaymentParameters::leaveReading(int n)
{
    // Only the first meter drives the sums, so only it can offer an estimate.
    if (n == 0)
        offerEstimate();
    recomputePurpose();
}

void PaymentParameters::offerEstimate()
{
    // an unread counter (no new reading) changes nothing; a new reading offers its cost beside the amount,
    // which stays what the cashier or the bill gave until the cashier takes the offer
    f_.estimateOffer.clear();
    if (e_.current[0] == e_.previous[0] || e_.readingTooBig[0])
        return;
    // Recomputed with the estimate flag off; the offer appears only when the meter is shown and
    // its estimate differs from the amount.
    recomputeSums(false);
    if (!f_.meterVisible)
        return;
    if (f_.estimate.text != f_.sum.text)
        f_.estimateOffer = QStringLiteral("По показаниям: ") + f_.estimate.text;
}

void PaymentParameters::takeEstimate()
{
    // Nothing happens without a pending offer.
    if (f_.estimateOffer.isEmpty())
        return;
    f_.estimateOffer.clear();
    recomputeSums(true);
    recomputePurpose();
}

void PaymentParameters::editTariff(const QString& text)
{
    const QString t = tariffText(text);
    // Only a positive tariff replaces the working one, while the field shows what was typed.
    // Example: "0" keeps the previous tariff.
    if (tariffPositive(t))
        e_.tariff[0] = t;
    f_.tariff.text = text;
}

void PaymentParameters::leaveTariff()
{
    offerEstimate();
    recomputePurpose();
}

void PaymentParameters::editExtra(int n, const QString& text)
{
    if (n < 0 || n >= 10)
        return;
    f_.extra[n].text = text;
    // For a single account the first five extras are also stored values.
    if (n < 5 && !e_.multiAccount)
        e_.EXP[n] = text;
}

QString PaymentParameters::amountInput(QString text)
{
    // Example: "10,50" becomes "10.50".
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

bool PaymentParameters::textAccepted(const QString& text, const std::function<bool(QChar)>& rule)
{
    // Non-printable characters are ignored and empty text passes.
    return std::all_of(text.begin(), text.end(), [&](QChar c) { return !c.isPrint() || rule(c); });
}

void PaymentParameters::editAmount(const QString& text)
{
    // Amounts use the reading rule: digits, comma and dot only.
    if (textAccepted(text, readingAccepts))
        f_.sum.text = amountInput(text);
}

void PaymentParameters::editFee(const QString& text)
{
    if (textAccepted(text, readingAccepts))
        f_.abon.text = amountInput(text);
}

void PaymentParameters::leaveAmountField()
{
    recomputeSums();
    recomputePurpose();
}

void PaymentParameters::editText(PlainField field, const QString& text)
{
    // the fields with a key rule apply it to pasted text too: text with a refused character is not taken
    const bool refused = (field == PlainField::Ls && !textAccepted(text, [&](QChar c) { return accountAccepts(c, s_.LSSYMB); }))
                         || ((field == PlainField::Oktmo || field == PlainField::Statplat) && !textAccepted(text, digitsOnly));
    if (refused)
        return;
    switch (field) {
    // Only account, phone, bar code and period break to the purpose update, because they appear in
    // the purpose text.
    case PlainField::Ls: e_.NOM_AB = f_.ls.text = text; break;
    case PlainField::Phone: e_.PHONE_NUM = f_.phone.text = text; break;
    case PlainField::BarcdNum: e_.BARCD_NUM = f_.barcdNum.text = text; break;
    case PlainField::Mes: e_.MES = f_.mes.text = text; break;
    case PlainField::Fio: e_.FIO = f_.fio.text = text; return;
    // Any address part clears the stored address id, since the address no longer matches its row.
    case PlainField::Dom: e_.DOM = f_.dom.text = text; e_.ADR_ID.clear(); return;
    case PlainField::Korp: e_.KORP = f_.korp.text = text; e_.ADR_ID.clear(); return;
    case PlainField::Bld: e_.BLD = f_.bld.text = text; e_.ADR_ID.clear(); return;
    case PlainField::Kv: e_.KV = f_.kv.text = text; e_.ADR_ID.clear(); return;
    case PlainField::Inn: e_.INN = f_.inn.text = text; return;
    case PlainField::Oktmo: e_.OKATO = f_.oktmo.text = text; return;
    case PlainField::Nalprd: e_.NALPRD = f_.nalprd.text = text; return;
    case PlainField::Statplat: e_.STATPLAT = f_.statplat.text = text; return;
    case PlainField::Osnplat: e_.OSNPLAT = f_.osnplat.text = text; return;
    case PlainField::Datand: e_.DATAND = f_.datand.text = text; return;
    case PlainField::Tipnp: e_.TIPNP = f_.tipnp.text = text; return;
    case PlainField::Uip: e_.UIP = f_.uip.text = text; return;
    case PlainField::PayeeLs:
        e_.LS = f_.payeeLs.text = text;
        // The payee name includes the payee account, so the details are rebuilt.
        refreshPayeeDetails();
        return;
    case PlainField::Purpose: e_.N_PLAT = f_.purpose.text = text; return;
    }
    recomputePurpose();
}

void PaymentParameters::editKbk(const QString& text)
{
    if (!textAccepted(text, digitsOnly))
        return;
    f_.kbk.text = text;
    f_.kbkSuggestions.clear();
    // 1 to 19 digits list the KBK codes with that prefix. Exactly 20 digits look up the hint and
    // set e_.KBK. Longer or empty text only clears the suggestions.
    if (text.size() >= 1 && text.size() <= 19) {
        Query& q = stmt(QString::fromLatin1(kKbkListSql));
        q.setParam(QStringLiteral("KBK"), text);
        for (q.open(); !q.eof(); q.next())
            f_.kbkSuggestions << q.text(0);
        q.close();
    } else if (text.size() == 20) {
        Query& q = stmt(QString::fromLatin1(kKbkHintSql));
        q.setParam(QStringLiteral("KBK"), text);
        q.open();
        f_.kbk.hint = q.eof() ? QString() : q.text(0);
        q.close();
        e_.KBK = text;
    }
}

void PaymentParameters::setEmployee(bool checked)
{
    f_.employeeChecked = checked;
    e_.SOTR = checked;
    // employeeTouched records that the cashier changed the flag by hand.
    e_.employeeTouched = true;
    recomputeSums();
}

// ------------------------------------------------------------------------------------------ key rules

bool PaymentParameters::accountAccepts(QChar c, const QString& lssymb)
{
    // An empty LSSYMB allows any character; non-printable ones always pass.
    if (lssymb.isEmpty() || !c.isPrint())
        return true;
    return lssymb.contains(c);
}

bool PaymentParameters::readingAccepts(QChar c)
{
    return c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char('.');
}

bool PaymentParameters::digitsOnly(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString PaymentParameters::periodText(const QDate& day, const QString& perfmt)
{
    if (perfmt.trimmed().isEmpty())
        return day.toString(QStringLiteral("MM.yyyy"));
    // the period format is written with the letters D, M and Y in either case
    QString f = perfmt.toUpper();
    f.replace(QStringLiteral("YYYY"), QStringLiteral("yyyy"));
    f.replace(QStringLiteral("YY"), QStringLiteral("yy"));
    f.replace(QStringLiteral("DD"), QStringLiteral("dd"));
    return day.toString(f);
}

// -------------------------------------------------------------------------------------------- buttons

bool PaymentParameters::ok()
{
    if (!storing_) {
        dialogs_.message(QString::fromUtf8(base::CommandRegistry::kUnavailable));
        return false;
    }
    // OK is disabled while storing.
    f_.okEnabled = false;
    const bool stored = storing_->store(*this);
    f_.okEnabled = true;
    if (!stored)
        return false;
    // true tells the window to close. When closeAfterOk is off (a series), the window stays open
    // and the next OK closes it.
    if (e_.closeAfterOk)
        return true;
    e_.closeAfterOk = true;
    return false;
}

bool PaymentParameters::series()
{
    if (!seriesAllowed_)
        return false;
    // The series stores one payment with the window kept open, then restores closing for the next
    // OK.
    e_.closeAfterOk = false;
    const bool close = ok();
    e_.closeAfterOk = true;
    return close;
}

void PaymentParameters::check()
{
    if (!check_) {
        dialogs_.message(QString::fromUtf8(base::CommandRegistry::kUnavailable));
        return;
    }
    // The gateway is asked with the shown phone and account. An error is shown, the status kept,
    // and any amount it returns replaces the sum.
    const GatewayCheckResult r = check_->check(s_.gateway, f_.phone.text, f_.ls.text);
    if (!r.error.isEmpty())
        dialogs_.message(r.error, QString(), UserDialogs::Icon::Error);
    f_.checkStatus = r.status;
    if (r.amount)
        f_.sum.text = *r.amount;
    recomputeSums();
    recomputePurpose();
}

void PaymentParameters::identifyClient()
{
    if (!identification_) {
        dialogs_.message(QString::fromUtf8(base::CommandRegistry::kUnavailable));
        return;
    }
    // The client and address parts are passed; the last part is always empty.
    identification_->identify({e_.CLNT_ID, e_.DOM, e_.KV, e_.KORP, e_.code, QString()});
}

void PaymentParameters::addPayee()
{
    if (!providersEditor_) {
        dialogs_.message(QString::fromUtf8(base::CommandRegistry::kUnavailable));
        return;
    }
    // A new payee becomes the chosen one, and reloading payees also reloads the settings and
    // details.
    if (const auto kodOrg = providersEditor_->addPayee(e_.KOD_SRV)) {
        e_.KOD_ORG = *kodOrg;
        loadPayees();
        refreshPanels();
        recomputePurpose();
    }
}

void PaymentParameters::scanBarcode()
{
    const auto text = dialogs_.askText(QStringLiteral("Сканирование штрихкода"), QStringLiteral("Сканирование штрихкода"));
    // A cancelled or empty scan changes nothing.
    if (!text || text->isEmpty())
        return;
    e_.BARCODE = *text;
    parseBarcode();
}

void PaymentParameters::parseBarcode()
{
    // The positions come from the settings loaded for the current service.
    const BarcodeParseResult r =
        barcode_->parse(e_.BARCODE, e_.KOD_SRV, {s_.LS_BARPOS, s_.SUM_BARPOS, s_.PER_BARPOS});
    // A found service reloads the service chain, so its settings and panels replace the old ones.
    if (r.serviceFound) {
        e_.KOD_SRV = r.kodSrv;
        loadServices();
        refreshPanels();
        recomputePurpose();
    }
    if (r.account) {
        e_.NOM_AB = f_.ls.text = *r.account;
        recomputePurpose();
    }
    // An amount from the code replaces the sum and recomputes commissions.
    if (r.amount) {
        f_.sum.text = r.amountText;
        recomputeSums();
    }
    if (r.period)
        e_.MES = f_.mes.text = *r.period;
}

} // namespace kvp::payment
