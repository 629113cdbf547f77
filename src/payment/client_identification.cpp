/*
 * Loads, edits and saves a client's identification data. load reads the client's IDNTF row into
 * ClientData, fills an empty address from the payment request and rebuilds the address names from
 * OKATO2 and KL_STRT by CODE; open, chooseClient and clear all go through it. levelSql,
 * levelParams and applyLevel serve the window's picker one address level at a time, keeping CODE,
 * OKATO and O1 to O4 in step. save checks the data, upserts IDNTF, links the payment when there is
 * a UID and commits.
 */
#include "payment/client_identification.h"
#include "base/notices.h"
#include "db/database.h"
#include "db/query.h"
#include "util/log.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include "payment/namespaces.h"

namespace kvp::payment {

const QString ClientIdentificationLogic::kPassport = QStringLiteral("Паспорт гражданина РФ");
const QString ClientIdentificationLogic::kRussia = QStringLiteral("РФ");

namespace {

// Column order fixes the indexes load reads, from 0 for FIO to 28 for CODE.
const char* kLoadSql = "SELECT FIO,RSD,DOCUM,DOC_NOM,DOC_VYD,DOC_DAT,IPDL, BDATE, BPLACE, GENDER, CITZ, KOD_PODR, ADR_CNT, "
                       "ADR_REG, ADR_GOR, ADR_RAI, ADR_NPUNKT, ADR_UL, ADR_DOM, ADR_KORP, ADR_KV, OKATO, INN,O1,O2,O3,O4,"
                       "TEL,CODE FROM IDNTF WHERE CLNT_ID=:CLNT_ID";
const char* kOkatoSql = "SELECT NAME,SOCR,code FROM OKATO2 WHERE code starting with :CODE";
const char* kStreetSql = "SELECT NAME,SOCR,code FROM KL_STRT WHERE code=:CODE";
const char* kSaveSql =
    "UPDATE OR INSERT INTO IDNTF (CLNT_ID,FIO,RSD,DOCUM,DOC_NOM,DOC_VYD,DOC_DAT,IPDL, BDATE, BPLACE, GENDER, CITZ, "
    "KOD_PODR, ADR_CNT, ADR_REG, ADR_GOR, ADR_RAI, ADR_NPUNKT, ADR_UL,\n"
    "ADR_DOM, ADR_KORP, ADR_KV, OKATO, INN,O1,O2,O3,O4,EMP_DOC,TEL,CODE)\n"
    "VALUES (:CLNT_ID,:FIO,:RSD,:DOCUM,:DOC_NOM,:DOC_VYD,:DOC_DAT,:IPDL, :BDATE, :BPLACE, :GENDER, :CITZ, :KOD_PODR, "
    ":ADR_CNT, :ADR_REG, :ADR_GOR, :ADR_RAI, :ADR_NPUNKT, :ADR_UL,\n"
    ":ADR_DOM, :ADR_KORP, :ADR_KV, :OKATO, :INN,:O1,:O2,:O3,:O4,:EMP_DOC,:TEL,:CODE)";
const char* kLinkSql = "UPDATE PAYMENTS SET CLNT_ID=:CLNT_ID WHERE UID=:UID";
// Firebird generator call: each run advances clnt_id_gen by one and returns the new value as the
// next client id.
const char* kNewIdSql = "SELECT Gen_Id(\"clnt_id_gen\", 1) FROM RDB$DATABASE";

QString digits(const QString& code, int from, int count) { return code.mid(from - 1, count); }
// Pads with zeros up to width and leaves longer text as is: padRight("50", 9) gives "500000000".
QString padRight(const QString& s, int width) { return s.size() >= width ? s : s + QString(width - s.size(), QLatin1Char('0')); }

const QString kOkatoColumns = QStringLiteral("SELECT code,SOCR,NAME,okato FROM OKATO2 WHERE ");
const QString kTail = QStringLiteral(" AND upper(NAME) STARTING WITH :FLT ORDER BY NAME");

} // namespace

ClientIdentificationLogic::ClientIdentificationLogic(Database& db, Log& log, UserDialogs& dialogs, base::Notices* notices)
    : db_(db), log_(log), dialogs_(dialogs), notices_(notices)
{
}

ClientIdentificationLogic::~ClientIdentificationLogic() = default;

// Each statement text gets one Query on the main connection, created on first use and kept in
// statements_ for the logic's lifetime, so later calls reuse it.
Query& ClientIdentificationLogic::stmt(const QString& sql)
{
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.insert(sql, std::make_shared<Query>(db_.main(), sql));
    return **it;
}

// True when the text holds only mask filler, e.g. "__ __ №______" or "___-___"; any digit or
// letter makes it false, and an empty string is true.
bool ClientIdentificationLogic::maskEmpty(const QString& text)
{
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('_') && c != QChar(0x2116) && c != QLatin1Char('-'))
            return false;
    return true;
}

void ClientIdentificationLogic::open(const IdentificationRequest& request)
{
    request_ = request;
    clientId_ = request.CLNT_ID;
    openedWith_ = request.CLNT_ID;
    load();
}

void ClientIdentificationLogic::load()
{
    // identClntId_ follows the loaded client, and the data is reset so nothing, including O1 to O4
    // and badDates, survives from the previous client.
    identClntId_ = clientId_;
    d_ = ClientData();
    d_.CLNT_ID = clientId_;
    Query& q = stmt(QString::fromLatin1(kLoadSql));
    q.setParam(QStringLiteral("CLNT_ID"), clientId_);
    q.open();
    if (!q.eof()) {
        d_.FIO = q.text(0);
        // Only the text "1" gives 1; any other value, null included, gives 0.
        d_.RSD = q.text(1) == QLatin1String("1") ? 1 : 0;
        d_.DOCUM = q.text(2);
        d_.DOC_NOM = q.text(3);
        d_.DOC_VYD = q.text(4);
        if (!q.isNull(5))
            d_.DOC_DAT = q.date(5);
        d_.IPDL = q.text(6);
        if (!q.isNull(7))
            d_.BDATE = q.date(7);
        d_.BPLACE = q.text(8);
        d_.GENDER = q.text(9);
        d_.CITZ = q.text(10);
        d_.KOD_PODR = q.text(11);
        d_.ADR_CNT = q.text(12);
        d_.ADR_REG = q.text(13);
        d_.ADR_GOR = q.text(14);
        d_.ADR_RAI = q.text(15);
        d_.ADR_NPUNKT = q.text(16);
        d_.ADR_UL = q.text(17);
        d_.ADR_DOM = q.text(18);
        d_.ADR_KORP = q.text(19);
        d_.ADR_KV = q.text(20);
        d_.OKATO = q.text(21);
        d_.INN = q.text(22);
        d_.O1 = q.text(23);
        d_.O2 = q.text(24);
        d_.O3 = q.text(25);
        d_.O4 = q.text(26);
        d_.TEL = q.text(27);
        d_.CODE = q.text(28);
    }
    q.close();
    // the payment window's address where the client has none
    if (d_.CODE.isEmpty())
        d_.CODE = request_.code;
    if (d_.ADR_DOM.isEmpty())
        d_.ADR_DOM = request_.DOM;
    if (d_.ADR_KORP.isEmpty())
        d_.ADR_KORP = request_.KORP;
    if (d_.ADR_KV.isEmpty())
        d_.ADR_KV = request_.KV;
    // When CODE is set, this overwrites the stored region, city, district, locality and street
    // names with the directory names for CODE.
    rebuildAddressTexts();
    if (d_.CITZ.isEmpty())
        d_.CITZ = kRussia;
    if (d_.ADR_CNT.isEmpty())
        d_.ADR_CNT = kRussia;
    if (d_.DOCUM.isEmpty())
        d_.DOCUM = kPassport;
}

// Takes the first OKATO2 row whose code begins with prefix and joins its SOCR and NAME in the
// chosen order; empty text when no row matches.
QString ClientIdentificationLogic::okatoText(const QString& prefix, bool socrFirst)
{
    Query& q = stmt(QString::fromLatin1(kOkatoSql));
    q.setParam(QStringLiteral("CODE"), prefix);
    q.open();
    QString t;
    if (!q.eof())
        t = socrFirst ? q.text(1) + QLatin1Char(' ') + q.text(0) : q.text(0) + QLatin1Char(' ') + q.text(1);
    q.close();
    return t;
}

// CODE is read by position: 1-2 region, 3-5 district, 6-8 city, 9-11 locality. For "5000500100000"
// the region looks up "500000000", city "001" looks up "50000001000", district "005" looks up
// "50005000000", and locality "000" leaves ADR_NPUNKT empty without a query.
void ClientIdentificationLogic::rebuildAddressTexts()
{
    const QString c = d_.CODE;
    if (c.isEmpty())
        return;
    d_.ADR_REG = okatoText(padRight(digits(c, 1, 2), 9), false);
    d_.ADR_GOR = digits(c, 6, 3) != QLatin1String("000")
                     ? okatoText(digits(c, 1, 2) + QStringLiteral("000") + digits(c, 6, 3) + QStringLiteral("000"), true)
                     : QString();
    d_.ADR_RAI = digits(c, 3, 3) != QLatin1String("000") ? okatoText(digits(c, 1, 5) + QStringLiteral("000000"), true)
                                                          : QString();
    d_.ADR_NPUNKT = digits(c, 9, 3) != QLatin1String("000") ? okatoText(digits(c, 1, 11), true) : QString();
    Query& q = stmt(QString::fromLatin1(kStreetSql));
    q.setParam(QStringLiteral("CODE"), c);
    q.open();
    // The street is matched on the whole CODE and shown as name then abbreviation; no match gives
    // an empty street.
    d_.ADR_UL = q.eof() ? QString() : q.text(0) + QLatin1Char(' ') + q.text(1);
    q.close();
}

bool ClientIdentificationLogic::offered(Level level) const
{
    // OKATO is offered only once a city or locality name is set; streets are also offered without
    // one when the region, taken from O1 or else CODE, is 99, 77 or 78. Other levels are always
    // offered.
    const bool cityOrLocality = !d_.ADR_GOR.isEmpty() || !d_.ADR_NPUNKT.isEmpty();
    if (level == Level::Okato)
        return cityOrLocality;
    if (level == Level::Street) {
        const QString region = (d_.O1.isEmpty() ? d_.CODE : d_.O1).left(2);
        return cityOrLocality || region == QLatin1String("99") || region == QLatin1String("77") ||
               region == QLatin1String("78");
    }
    return true;
}

// Address queries return code, SOCR, NAME and okato in the order applyLevel reads; the OKATO query
// returns OKATO first, the only column applyLevel uses for it. Region rows are codes with zeros in
// positions 3 to 11.
QString ClientIdentificationLogic::levelSql(Level level) const
{
    switch (level) {
    case Level::Region:
        return kOkatoColumns + QStringLiteral("substring (code from 3 for 9)='000000000'") + kTail;
    case Level::City:
        return kOkatoColumns + QStringLiteral("code STARTING WITH :REG AND substring (code from 6 for 3)<>'000' AND "
                                              "substring (code from 9 for 3)='000' AND code<>:REGION") +
               kTail;
    case Level::District:
        return kOkatoColumns + QStringLiteral("code STARTING WITH :REG AND substring (code from 6 for 6)='000000' AND "
                                              "code<>:REGION") +
               kTail;
    case Level::Locality:
        return kOkatoColumns + QStringLiteral("code STARTING WITH :PREFIX AND substring (code from 9 for 3)<>'000' AND "
                                              "substring (code from 1 for 11)<>:CUR") +
               kTail;
    case Level::Street:
        return QStringLiteral("SELECT code,SOCR,NAME,okato FROM KL_STRT WHERE code STARTING WITH substring(:code from 1 "
                              "for 11) and upper(name) STARTING WITH :FLT ORDER BY NAME");
    case Level::Okato:
        return QStringLiteral("SELECT OKATO,SOCR,NAME FROM OKATO2 WHERE OKATO STARTING WITH :OKATO AND NAME STARTING WITH "
                              ":FLT ORDER BY NAME");
    }
    return QString();
}

QVariantMap ClientIdentificationLogic::levelParams(Level level) const
{
    QVariantMap p;
    // The region code is O1 when a region was picked, otherwise CODE's first two digits
    // zero-padded to 13, e.g. "50" gives "5000000000000".
    const QString region = d_.O1.isEmpty() ? padRight(d_.CODE.left(2), 13) : d_.O1;
    switch (level) {
    case Level::Region:
        break;
    case Level::City:
    case Level::District:
        p.insert(QStringLiteral("REG"), region.left(2));
        p.insert(QStringLiteral("REGION"), region);
        break;
    case Level::Locality:
        // Localities are searched under the district's five digits when a district name is set,
        // else under the first eight; the current locality, CODE's first eleven digits, is
        // excluded.
        p.insert(QStringLiteral("PREFIX"), !d_.ADR_RAI.isEmpty() ? d_.CODE.left(5) : d_.CODE.left(8));
        p.insert(QStringLiteral("CUR"), d_.CODE.left(11));
        break;
    case Level::Street:
        p.insert(QStringLiteral("code"), d_.CODE);
        break;
    case Level::Okato: {
        // Takes O2 from a picked city, else O4 from a picked locality, and strips trailing zeros
        // so STARTING WITH finds every code beneath it: "50001000" becomes "50001".
        QString code = !d_.O2.isEmpty() ? d_.O2 : d_.O4;
        while (code.endsWith(QLatin1Char('0')))
            code.chop(1);
        p.insert(QStringLiteral("OKATO"), code);
        break;
    }
    }
    return p;
}

void ClientIdentificationLogic::applyLevel(Level level, const QStringList& row)
{
    // An OKATO row sets only OKATO from its first column; other levels ignore rows shorter than
    // four columns.
    if (level == Level::Okato) {
        if (!row.isEmpty())
            d_.OKATO = row[0];
        return;
    }
    if (row.size() < 4)
        return;
    const QString code = row[0];
    const QString socrName = row[1] + QLatin1Char(' ') + row[2];
    const QString nameSocr = row[2] + QLatin1Char(' ') + row[1];
    // Every other pick replaces CODE with the chosen code, so the next level's parameters derive
    // from it.
    d_.OKATO = row[3];
    d_.CODE = code;
    switch (level) {
    case Level::Region:
        // Region takes name then abbreviation, as rebuildAddressTexts does, and clears every lower
        // name; O1 keeps the region code for levelParams and offered. Picking a district also
        // clears the city name.
        d_.ADR_REG = nameSocr;
        d_.O1 = code;
        d_.ADR_GOR.clear();
        d_.ADR_RAI.clear();
        d_.ADR_NPUNKT.clear();
        d_.ADR_UL.clear();
        break;
    case Level::City:
        d_.ADR_GOR = socrName;
        d_.O2 = code;
        d_.ADR_RAI.clear();
        d_.ADR_NPUNKT.clear();
        d_.ADR_UL.clear();
        break;
    case Level::District:
        d_.ADR_RAI = socrName;
        d_.O3 = code;
        d_.ADR_GOR.clear();
        d_.ADR_NPUNKT.clear();
        d_.ADR_UL.clear();
        break;
    case Level::Locality:
        d_.ADR_NPUNKT = socrName;
        d_.O4 = code;
        d_.ADR_UL.clear();
        break;
    case Level::Street:
        d_.ADR_UL = nameSocr;
        break;
    case Level::Okato:
        break;
    }
}

// CLNT_ID comes first because the window passes a chosen row's first column to chooseClient.
QString ClientIdentificationLogic::clientListSql()
{
    return QStringLiteral("SELECT CLNT_ID,FIO,DOC_NOM FROM IDNTF WHERE FIO STARTING WITH :FLT ORDER BY FIO");
}

void ClientIdentificationLogic::chooseClient(const QString& clntId)
{
    clientId_ = clntId;
    load();
    // Marks the client as existing, so save writes EMP_DOC without asking when the passport fields
    // are empty.
    identSaved_ = true;
}

void ClientIdentificationLogic::clear()
{
    // A new id from the generator has no IDNTF row, so load gives an empty client with the
    // request's address and defaults.
    Query& q = stmt(QString::fromLatin1(kNewIdSql));
    q.open();
    clientId_ = q.text(0);
    q.close();
    load();
}

bool ClientIdentificationLogic::save()
{
    if (d_.FIO.trimmed().isEmpty())
        return false;
    if (!d_.badDates.isEmpty()) {
        QStringList m;
        for (const QString& t : d_.badDates)
            m << QStringLiteral("Неверная дата: ") + t + QLatin1Char('.');
        dialogs_.message(m.join(QStringLiteral("\r\n")), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // Passport number and unit code count as filled only if they hold something besides mask
    // filler.
    const bool document = !maskEmpty(d_.DOC_NOM);
    const bool unit = !maskEmpty(d_.KOD_PODR);
    QString empDoc;
    // For a client not chosen or saved before, empty passport fields ask the user; yes records the
    // id in EMP_DOC, no still saves with EMP_DOC null. A chosen or saved client gets EMP_DOC
    // without asking.
    if (!document && !unit && !identSaved_ &&
        dialogs_.askYesNo(QStringLiteral("Не заполнены паспортные данные. Добавить нового клиента?")))
        empDoc = clientId_;
    if (identSaved_ && !document && !unit)
        empDoc = clientId_;

    Query& q = stmt(QString::fromLatin1(kSaveSql));
    auto text = [&](const char* name, const QString& v) { q.setParam(QString::fromLatin1(name), v); };
    text("CLNT_ID", clientId_);
    text("FIO", capitalize(d_.FIO.trimmed()));
    text("RSD", QString::number(d_.RSD));
    text("DOCUM", d_.DOCUM);
    text("DOC_NOM", d_.DOC_NOM);
    text("DOC_VYD", d_.DOC_VYD);
    q.setParam(QStringLiteral("DOC_DAT"), d_.DOC_DAT);
    text("IPDL", d_.IPDL);
    q.setParam(QStringLiteral("BDATE"), d_.BDATE);
    text("BPLACE", d_.BPLACE);
    text("GENDER", d_.GENDER);
    text("CITZ", d_.CITZ);
    text("KOD_PODR", d_.KOD_PODR);
    text("ADR_CNT", d_.ADR_CNT);
    text("ADR_REG", d_.ADR_REG);
    text("ADR_GOR", d_.ADR_GOR);
    text("ADR_RAI", d_.ADR_RAI);
    text("ADR_NPUNKT", d_.ADR_NPUNKT);
    text("ADR_UL", d_.ADR_UL);
    text("ADR_DOM", d_.ADR_DOM);
    text("ADR_KORP", d_.ADR_KORP);
    text("ADR_KV", d_.ADR_KV);
    text("OKATO", d_.OKATO);
    text("INN", d_.INN);
    text("O1", d_.O1);
    text("O2", d_.O2);
    text("O3", d_.O3);
    text("O4", d_.O4);
    if (empDoc.isEmpty())
        q.setParamNull(QStringLiteral("EMP_DOC"));
    else
        text("EMP_DOC", empDoc);
    text("TEL", d_.TEL);
    text("CODE", d_.CODE);
    // The upsert and the payment link share one commit; a DbError rolls both back and is rethrown
    // for the window to show.
    try {
        q.execute();
        if (!request_.UID.isEmpty()) {
            Query& link = stmt(QString::fromLatin1(kLinkSql));
            link.setParam(QStringLiteral("CLNT_ID"), clientId_);
            link.setParam(QStringLiteral("UID"), request_.UID);
            link.execute();
        }
        db_.main().commit();
    } catch (const DbError&) {
        db_.main().rollback();
        throw;
    }
    // After the commit the saved id becomes identClntId_, later saves skip the question about
    // empty passport fields, and listeners hear that lists changed.
    log_.writelog(QStringLiteral("Сохранены данные клиента ") + clientId_);
    identClntId_ = clientId_;
    identSaved_ = true;
    if (notices_)
        emit notices_->listsChanged();
    return true;
}

} // namespace kvp::payment
