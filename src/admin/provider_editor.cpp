/*
 * Reads, checks and writes the rows of SERVICE that pair a payable service with its commission
 * service, and clears a service's accounts in LS. `load` reads the payable row and then the
 * commission row named by its KOD_K, turning stored decimals into comma-separated texts. `check`
 * validates what was typed, and `payableParams` and `commissionParams` turn a record into bind
 * maps for the two rows. `save`, `insert`, `remove` and `clearAccounts` each do their writes and
 * journal rows inside `commit_change`. The list readers and `load` call commit on the main
 * transaction once they have read.
 */
#include "admin/provider_editor.h"
#include "admin/reference_changes.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "util/log.h"
#include "util/money.h"
#include "util/progress.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include "widgets/change_rights.h"
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {

// The payable service's columns the editor reads and writes besides the code and the commission figures.
const char* const kColumns[] = {"PRIM",     "TDOC",      "KSYM",       "ACCOUNT",    "KOD_K",    "PRIM1",  "PP",
                                "RCPT",     "BLK",       "PODR",       "PDOCTYPE_UID", "CHECK2", "COMMENT", "SRV_CAT",
                                "SRV_INN",  "SRV_CONT",  "KOD_GRP",    "EXP_PER",    "EXP_AFT",  "REK",    "USE_LS",
                                "RS_ID",    "RSI_ID",    "LS_BARPOS",  "SUM_BARPOS", "PER_BARPOS", "ID_BARPOS",
                                "SERVICE_ID", "DEPARTMENT", "PERFMT",  "LSLENMIN",   "LSLENMAX", "LSSYMB", "DEBET",
                                "NDS"};

// An empty text becomes a NULL value, so blank fields are written as NULL rather than as empty
// strings.
QVariant orNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Digits with at most one decimal separator, nothing else ("1 000" and "1,5,0" are not numbers here).
bool plainNumber(const QString& t)
{
    // Compiled once. "12", "12,5" and "12.50" match; "-1", ".5", "5." and "1e3" do not.
    static const QRegularExpression number(QStringLiteral("^\\d+([.,]\\d+)?$"));
    return number.match(t).hasMatch();
}

// A percent as stored: "," replaced by "."; nothing for a text that is not a non-negative decimal.
std::optional<QString> percent(const QString& typed)
{
    // A blank field counts as zero, not as an error.
    const QString t = typed.trimmed();
    if (t.isEmpty())
        return QStringLiteral("0");
    if (!plainNumber(t))
        return std::nullopt;
    // The value goes through `decimal_scaled` at scale 4 and must come back within 0..999999999.
    // `scaled_text` then rewrites it with '.' as the separator, so "12,5" is stored with a dot.
    const auto v = decimal_scaled(t, 4);
    if (!v || *v < 0 || *v > 999999999)
        return std::nullopt;
    return scaled_text(*v, 4, QLatin1Char('.'));
}

// Built the same way as `percent`, but parsed by Money. A blank field gives "0", and any text that
// fails `plainNumber`, fails to parse or is negative gives nothing.
std::optional<QString> amount(const QString& typed)
{
    if (typed.trimmed().isEmpty())
        return QStringLiteral("0");
    if (!plainNumber(typed.trimmed()))
        return std::nullopt;
    const auto m = Money::parse(typed);
    if (!m || m->kopecks() < 0)
        return std::nullopt;
    return m->text();
}

// Only the success flag of `toLongLong` is kept, and a blank field passes. "12" passes, while
// "1.5" and "12a" fail.
bool integer(const QString& typed)
{
    bool ok = true;
    if (!typed.trimmed().isEmpty())
        typed.trimmed().toLongLong(&ok);
    return ok;
}

// Turns a stored decimal back into its displayed form with ',' as the separator. A stored text
// that `decimal_scaled` cannot read is returned as it stands.
QString shown(const QString& stored, int scale)
{
    const auto v = decimal_scaled(stored, scale);
    return v ? scaled_text(*v, scale, QLatin1Char(',')) : stored;
}

QString badValue(const char* caption) { return QStringLiteral("Неверное значение в поле \"%1\"").arg(QString::fromUtf8(caption)); }

} // namespace

ProviderEditor::ProviderEditor(Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs)
    : db_(db), utils_(utils), log_(log), dialogs_(dialogs)
{
}

// The first entry has an empty code shown as "*". Each PODR of BIS then serves as both code and
// text.
std::vector<ListEntry> ProviderEditor::departments()
{
    std::vector<ListEntry> out{{QString(), QStringLiteral("*")}};
    Query q(db_.main(), QStringLiteral("SELECT PODR FROM BIS ORDER BY PODR;"));
    for (q.open(); !q.eof(); q.next())
        out.emplace_back(q.text(0), q.text(0));
    q.close();
    db_.main().commit();
    return out;
}

std::vector<ListEntry> ProviderEditor::groups()
{
    std::vector<ListEntry> out;
    Query q(db_.main(), QStringLiteral("SELECT KOD_GRP,NAM_GRP,(SELECT NAM_GRP FROM SRV_GRP AS SRC  WHERE "
                                       "SRC.KOD_GRP=SRV_GRP.KOD_ANC) AS GRUPPA FROM SRV_GRP ORDER BY GRUPPA,NAM_GRP;"));
    // The subquery gives the parent group's name, or NULL for a top-level group. A group under "A"
    // named "B" is shown as "A -> B"; a top-level group shows only its own name.
    for (q.open(); !q.eof(); q.next())
        out.emplace_back(q.text(0), q.isNull(2) ? q.text(1) : q.text(2) + QStringLiteral(" -> ") + q.text(1));
    q.close();
    db_.main().commit();
    return out;
}

// The empty code shown as "отсутствует" comes first, then the types ordered by name.
std::vector<ListEntry> ProviderEditor::documentTypes()
{
    std::vector<ListEntry> out{{QString(), QStringLiteral("отсутствует")}};
    Query q(db_.main(), QStringLiteral("SELECT PDOCTYPE_UID,PDOCTYPE_NAME FROM PDOC_TYPE ORDER BY PDOCTYPE_NAME;"));
    for (q.open(); !q.eof(); q.next())
        out.emplace_back(q.text(0), q.text(1));
    q.close();
    db_.main().commit();
    return out;
}

ProviderRecord ProviderEditor::load(const QString& kodSrv)
{
    ProviderRecord r;
    Query q(db_.main(),
            QStringLiteral("SELECT KOD_SRV,PRIM,KOMIS,TDOC,KSYM,ACCOUNT,KOD_K,PRIM1,PODR,PP,RCPT,MIN_SUM,KOD_GRP,BLK,PDOCTYPE_UID,"
                           "CHECK2,COMMENT, EXP_PER,EXP_AFT, SRV_CAT,SRV_INN,SRV_CONT,REK "
                           ",USE_LS,SERVICE.RS_ID,RS.RS_NM,SERVICE.RSI_ID,RSI.RSI_NM,LS_BARPOS,NDS,MAX_SUM,SUM_BARPOS,"
                           "LSLENMIN,LSLENMAX,LOGO,LSSYMB,DEBET,PER_BARPOS,ID_BARPOS,SERVICE_ID, DEPARTMENT, PERFMT\n"
                           "FROM SERVICE\nLEFT JOIN RS ON SERVICE.RS_ID=RS.RS_ID\nLEFT JOIN RSI ON SERVICE.RSI_ID=RSI.RSI_ID\n"
                           "WHERE KOD_SRV=:KOD_SRV"));
    q.setParam(QStringLiteral("KOD_SRV"), kodSrv);
    q.open();
    // An unknown code yields a record whose `v` is empty. The transaction is still committed
    // before returning.
    if (q.eof()) {
        q.close();
        db_.main().commit();
        return r;
    }
    r.v[QStringLiteral("KOD_SRV")] = q.text(QStringLiteral("KOD_SRV"));
    for (const char* c : kColumns)
        r.v[QString::fromLatin1(c)] = q.text(QString::fromLatin1(c));
    r.v[QStringLiteral("RS_NM")] = q.text(QStringLiteral("RS_NM"));
    r.v[QStringLiteral("RSI_NM")] = q.text(QStringLiteral("RSI_NM"));
    // A NULL NDS stays an empty text, which `check` and `payableParams` treat as "not set" and
    // write back as NULL.
    r.v[QStringLiteral("NDS")] = q.isNull(QStringLiteral("NDS")) ? QString() : shown(q.text(QStringLiteral("NDS")), 4);
    r.komis = shown(q.text(QStringLiteral("KOMIS")), 4);
    r.minSum = shown(q.text(QStringLiteral("MIN_SUM")), 2);
    r.maxSum = shown(q.text(QStringLiteral("MAX_SUM")), 2);
    // The logo is decoded only to prove it is a JPEG. If decoding fails, `r.logo` stays empty, and
    // a later save writes LOGO as NULL.
    if (!q.isNull(QStringLiteral("LOGO"))) {
        const QByteArray bytes = q.bytes(QStringLiteral("LOGO"));
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer, "JPEG");
        if (reader.read().isNull())
            log_.writelog(QStringLiteral("Ошибка загрузки логотипа поставщика ") + kodSrv + QLatin1Char('|') + reader.errorString());
        else
            r.logo = bytes;
    }
    q.close();
    // The commission row holds the account, document type and cash symbol shown for the
    // commission. Without a KOD_K these stay empty.
    const QString kodK = r["KOD_K"];
    if (!kodK.isEmpty()) {
        Query c(db_.main(), QStringLiteral("SELECT KOMIS,TDOC,KSYM,ACCOUNT,DEBET,MIN_SUM,MAX_SUM FROM SERVICE WHERE KOD_SRV=:KOD_SRV;"));
        c.setParam(QStringLiteral("KOD_SRV"), kodK);
        c.open();
        if (!c.eof()) {
            // A non-empty DEBET on the commission row marks an internal commission. In that case
            // the three figures come from the commission row, replacing the payable row's own
            // figures.
            if (!c.text(4).isEmpty()) {
                r.internal = true;
                r.komis = shown(c.text(0), 4);
                r.minSum = shown(c.text(5), 2);
                r.maxSum = shown(c.text(6), 2);
            }
            r.comTdoc = c.text(1);
            r.comKsym = c.text(2);
            r.comAccount = c.text(3);
        }
        c.close();
    }
    db_.main().commit();
    return r;
}

// Reads the whole file and tries to decode it as a JPEG. On success it returns the file's raw
// bytes, not a re-encoded image.
std::optional<QByteArray> ProviderEditor::readLogo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log_.writelog(QStringLiteral("Ошибка загрузки логотипа ") + path + QLatin1Char('|') + file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "JPEG");
    if (reader.read().isNull()) {
        log_.writelog(QStringLiteral("Ошибка загрузки логотипа ") + path + QLatin1Char('|') + reader.errorString());
        return std::nullopt;
    }
    return bytes;
}

// Uses the commission as typed. With komis "1,5" and PRIM "Вода" the result is "Комиссия 1,5% за
// Вода".
QString ProviderEditor::commissionPrim(const ProviderRecord& r)
{
    return QStringLiteral("Комиссия ") + r.komis + QStringLiteral("% за ") + r["PRIM"];
}

QString ProviderEditor::commissionPrim1(const ProviderRecord& r)
{
    QString s = QStringLiteral("Комиссия банка ") + r.komis + QStringLiteral("% ");
    const auto min = Money::parse(r.minSum);
    // The minimum is added only when it is non-blank and does not parse as zero. "10" adds "(мин.
    // 10руб.) ", "0" adds nothing, and a text Money cannot parse is still added.
    if (!r.minSum.trimmed().isEmpty() && !(min && min->isZero()))
        s += QStringLiteral("(мин. ") + r.minSum + QStringLiteral("руб.) ");
    return s + QStringLiteral(": ") + r["PRIM1"];
}

// Checks run in a fixed order: the money and percent figures, then the integer fields, then the
// short name. The first failure is returned. NDS may be left blank.
QString ProviderEditor::check(const ProviderRecord& r)
{
    if (!percent(r.komis))
        return badValue("Комиссия, %");
    if (!amount(r.minSum))
        return badValue("Минимальная комиссия");
    if (!amount(r.maxSum))
        return badValue("Максимальн. комиссия");
    if (!r["NDS"].isEmpty() && !percent(r["NDS"]))
        return badValue("Размер НДС,%");
    // Pairs each integer column with the caption used in its error message.
    const struct {
        const char* column;
        const char* caption;
    } integers[] = {{"DEPARTMENT", "Номер секции:"}, {"LSLENMIN", "Мин. длина л/с"}, {"LSLENMAX", "Макс. длина л/с"},
                    {"EXP_AFT", "Через"}};
    for (const auto& i : integers)
        if (!integer(r[i.column]))
            return badValue(i.caption);
    if (r["PRIM"].trimmed().isEmpty())
        return QStringLiteral("Укажите краткое наименование поставщика.");
    return QString();
}

// Starts from every column of `kColumns` as text or NULL, then overrides the figures and special
// fields. Callers must run `check` first, because the optional results of `percent` and `amount`
// are dereferenced here.
QMap<QString, QVariant> ProviderEditor::payableParams(const ProviderRecord& r) const
{
    QMap<QString, QVariant> p;
    for (const char* c : kColumns)
        p[QString::fromLatin1(c)] = orNull(r[c]);
    const QString zero = QStringLiteral("0");
    p[QStringLiteral("KOD_SRV")] = r["KOD_SRV"];
    // With an internal commission the payable row stores zeros for its figures. The real figures
    // then go to the commission row, as `commissionParams` mirrors.
    p[QStringLiteral("KOMIS")] = r.internal ? zero : *percent(r.komis);
    p[QStringLiteral("MIN_SUM")] = r.internal ? zero : *amount(r.minSum);
    p[QStringLiteral("MAX_SUM")] = r.internal ? zero : *amount(r.maxSum);
    p[QStringLiteral("NDS")] = r["NDS"].isEmpty() ? QVariant() : QVariant(*percent(r["NDS"]));
    p[QStringLiteral("DEPARTMENT")] = strtointx(r["DEPARTMENT"]);
    p[QStringLiteral("EXP_AFT")] = strtointx(r["EXP_AFT"]);
    // An empty PP is written as "0" rather than NULL.
    p[QStringLiteral("PP")] = r["PP"].isEmpty() ? QStringLiteral("0") : r["PP"];
    p[QStringLiteral("LOGO")] = r.logo.isEmpty() ? QVariant() : QVariant(r.logo);
    // IS_K "0" marks the payable row, the one the provider list selects. The commission row gets
    // "1".
    p[QStringLiteral("IS_K")] = zero;
    return p;
}

// Keyed by KOD_K, with PRIM and PRIM1 rebuilt from the typed figures. DEBET gets the provider's
// ACCOUNT only when the commission is internal, which is exactly what `load` tests to set
// `internal`.
QMap<QString, QVariant> ProviderEditor::commissionParams(const ProviderRecord& r) const
{
    const QString zero = QStringLiteral("0");
    return {{QStringLiteral("KOD_SRV"), r["KOD_K"]},
            {QStringLiteral("PRIM"), commissionPrim(r)},
            {QStringLiteral("KOMIS"), r.internal ? *percent(r.komis) : zero},
            {QStringLiteral("TDOC"), orNull(r.comTdoc)},
            {QStringLiteral("KSYM"), orNull(r.comKsym)},
            {QStringLiteral("ACCOUNT"), orNull(r.comAccount)},
            {QStringLiteral("IS_K"), QStringLiteral("1")},
            {QStringLiteral("PRIM1"), commissionPrim1(r)},
            {QStringLiteral("DEBET"), r.internal ? orNull(r["ACCOUNT"]) : QVariant()},
            {QStringLiteral("MIN_SUM"), r.internal ? *amount(r.minSum) : zero},
            {QStringLiteral("MAX_SUM"), r.internal ? *amount(r.maxSum) : zero}};
}

namespace {
// Shared by `insert` and by `save` when the commission code names no row.
const char* const kInsertCommission =
    "INSERT INTO SERVICE \n(KOD_SRV,PRIM,KOMIS,TDOC,KSYM,ACCOUNT,IS_K,PRIM1,DEBET,MIN_SUM,MAX_SUM)\nVALUES\n"
    "(:KOD_SRV,:PRIM,:KOMIS,:TDOC,:KSYM,:ACCOUNT,:IS_K,:PRIM1,:DEBET,:MIN_SUM,:MAX_SUM)";

// Binds the map, executes the statement and, when asked, reports the affected row count. It then
// journals the statement against SERVICE.
void write(Transaction& tr, DbUtils& utils, const QString& sql, const QMap<QString, QVariant>& params, int* affected = nullptr)
{
    Query q(tr, sql);
    DbUtils::bindMap(q, params);
    q.execute();
    if (affected)
        *affected = q.rowsAffected();
    utils.journal(q, QStringLiteral("SERVICE"));
}
} // namespace

// Save is refused before any database work when the user is not the administrator or `check`
// fails. It is also refused when an internal commission has no commission code to hold it.
bool ProviderEditor::save(const QString& kodSrv, const QString& kodK, const ProviderRecord& typed)
{
    if (!administrator(dialogs_))
        return false;
    if (const QString bad = check(typed); !bad.isEmpty()) {
        dialogs_.message(bad, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    if (typed.internal && kodK.isEmpty()) {
        dialogs_.message(QStringLiteral("У поставщика нет службы комиссии: внутреннюю комиссию негде хранить."), QString(),
                         UserDialogs::Icon::Warning);
        return false;
    }
    // Save acts on the provider as loaded, whatever the code fields show now
    ProviderRecord r = typed;
    r.v[QStringLiteral("KOD_SRV")] = kodSrv;
    r.v[QStringLiteral("KOD_K")] = kodK;
    QString error;
    bool done = false;
    try {
    done = commit_change(db_.main(), dialogs_, [&] {
        int n = 0;
        write(db_.main(), utils_,
              QStringLiteral("UPDATE SERVICE SET\nPRIM=:PRIM,\nKOMIS=:KOMIS,\nTDOC=:TDOC,\nKSYM=:KSYM,\nACCOUNT=:ACCOUNT,\n"
                             "KOD_K=:KOD_K,\nPRIM1=:PRIM1,\nPP=:PP,\nRCPT=:RCPT,\nMIN_SUM=:MIN_SUM,\nMAX_SUM=:MAX_SUM,\nBLK=:BLK,\n"
                             "PODR=:PODR,\nPDOCTYPE_UID=:PDOCTYPE_UID,\nCHECK2=:CHECK2,\nCOMMENT=:COMMENT,\nSRV_CAT=:SRV_CAT,\n"
                             "SRV_INN=:SRV_INN,\nSRV_CONT=:SRV_CONT,\nKOD_GRP=:KOD_GRP,\nEXP_PER=:EXP_PER,\nEXP_AFT=:EXP_AFT,\n"
                             "REK=:REK,\nUSE_LS=:USE_LS,\nRS_ID=:RS_ID,\nLS_BARPOS=:LS_BARPOS,\nSUM_BARPOS=:SUM_BARPOS,\n"
                             "PER_BARPOS=:PER_BARPOS,\nID_BARPOS=:ID_BARPOS,\nSERVICE_ID=:SERVICE_ID,\nDEPARTMENT=:DEPARTMENT,\n"
                             "PERFMT=:PERFMT,\nLSLENMIN=:LSLENMIN,\nLSLENMAX=:LSLENMAX,\nLSSYMB=:LSSYMB,\nDEBET=:DEBET,\n"
                             "LOGO=:LOGO,\nNDS=:NDS,\nRSI_ID=:RSI_ID,\nRP_KOD=NULL\nWHERE KOD_SRV=:KOD_SRV;"),
              payableParams(r), &n);
        // No updated row means the provider was deleted after it was loaded. The `RowVanished`
        // thrown here is handled by the catch below, which shows a warning instead of logging an
        // error.
        if (n == 0)
            throw RowVanished{};
        // A provider without a commission code gets only its payable row updated.
        if (kodK.isEmpty())
            return;
        write(db_.main(), utils_,
              QStringLiteral("UPDATE SERVICE SET\nPRIM=:PRIM,\nKOMIS=:KOMIS,\nTDOC=:TDOC,\nKSYM=:KSYM,\nACCOUNT=:ACCOUNT,\n"
                             "PRIM1=:PRIM1,\nMIN_SUM=:MIN_SUM,\nMAX_SUM=:MAX_SUM,\nDEBET=:DEBET,\nRP_KOD=NULL\nWHERE KOD_SRV=:KOD_SRV"),
              commissionParams(r), &n);
        // a commission code naming no row gets its row now
        if (n == 0)
            write(db_.main(), utils_, QString::fromLatin1(kInsertCommission), commissionParams(r));
    }, &error);
    } catch (const RowVanished&) {
        dialogs_.message(QString::fromUtf8(RowVanished::kText), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // Other failures come back through `error` and are logged with the provider's code.
    if (!done)
        log_.writelog(QStringLiteral("Ошибка сохранения поставщика ") + kodSrv + QLatin1Char('|') + error);
    return done;
}

// `addAllowed` lets a non-administrator add providers. It does not open `save` or `remove`.
std::optional<std::pair<QString, QString>> ProviderEditor::insert(const ProviderRecord& typed)
{
    if (!addAllowed && !administrator(dialogs_))
        return std::nullopt;
    if (const QString bad = check(typed); !bad.isEmpty()) {
        dialogs_.message(bad, QString(), UserDialogs::Icon::Warning);
        return std::nullopt;
    }
    ProviderRecord r = typed;
    const QString kodSrv = utils_.genid(QStringLiteral("kod_gen"));
    // The commission code is requested only after the provider code was obtained. An empty result
    // for either one stops the insert before any write.
    const QString kodK = kodSrv.isEmpty() ? QString() : utils_.genid(QStringLiteral("kod_gen"));
    if (kodK.isEmpty()) {
        dialogs_.message(QStringLiteral("Не удалось получить код нового поставщика (подробности в журнале работы)."), QString(),
                         UserDialogs::Icon::Error);
        return std::nullopt;
    }
    r.v[QStringLiteral("KOD_SRV")] = kodSrv;
    r.v[QStringLiteral("KOD_K")] = kodK;
    QString error;
    // Both rows are inserted inside one `commit_change` call, and each is journaled.
    const bool done = commit_change(db_.main(), dialogs_, [&] {
        write(db_.main(), utils_,
              QStringLiteral("INSERT INTO SERVICE \n(KOD_SRV,PRIM,KOMIS,TDOC,KSYM,ACCOUNT,KOD_K,IS_K,PRIM1,PP,RCPT,MIN_SUM,\n"
                             "PODR,KOD_GRP,PDOCTYPE_UID,CHECK2,COMMENT,EXP_PER,EXP_AFT,SRV_CAT,SRV_INN,SRV_CONT,REK,USE_LS,RS_ID,"
                             "RSI_ID,LS_BARPOS,NDS,MAX_SUM,SUM_BARPOS,LSLENMIN,LSLENMAX,LOGO,LSSYMB,DEBET,PER_BARPOS,ID_BARPOS,"
                             "SERVICE_ID,DEPARTMENT, PERFMT)\nVALUES\n"
                             "(:KOD_SRV,:PRIM,:KOMIS,:TDOC,:KSYM,:ACCOUNT,:KOD_K,:IS_K,:PRIM1,:PP,:RCPT,:MIN_SUM,\n"
                             ":PODR,:KOD_GRP,:PDOCTYPE_UID,:CHECK2,:COMMENT,:EXP_PER,:EXP_AFT,:SRV_CAT,:SRV_INN,:SRV_CONT,:REK,"
                             ":USE_LS,:RS_ID,:RSI_ID,:LS_BARPOS,:NDS,:MAX_SUM,:SUM_BARPOS,:LSLENMIN,:LSLENMAX,:LOGO,:LSSYMB,"
                             ":DEBET,:PER_BARPOS,:ID_BARPOS,:SERVICE_ID,:DEPARTMENT,:PERFMT)"),
              payableParams(r));
        write(db_.main(), utils_, QString::fromLatin1(kInsertCommission), commissionParams(r));
    }, &error);
    if (!done) {
        log_.writelog(QStringLiteral("Ошибка добавления поставщика ") + kodSrv + QLatin1Char('|') + error);
        return std::nullopt;
    }
    return std::pair{kodSrv, kodK};
}

bool ProviderEditor::remove(const QString& kodSrv, const QString& kodK)
{
    if (kodSrv.isEmpty() || !administrator(dialogs_))
        return false;
    // The template provider "000" can never be deleted.
    if (kodSrv == QLatin1String(kTemplate)) {
        dialogs_.message(QStringLiteral("Шаблон поставщика \"000\" не удаляется."), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // Both codes are counted, so payments or accounts on the commission service also block
    // deletion.
    const QVariantMap codes{{QStringLiteral("A"), kodSrv}, {QStringLiteral("B"), kodK}};
    qint64 payments = 0, accounts = 0;
    // The counts are read through `commit_change`. If that fails, nothing is asked or changed.
    if (!commit_change(db_.main(), dialogs_, [&] {
            payments = count_of(db_.main(), QStringLiteral("SELECT COUNT(*) FROM PAYMENTS WHERE KOD_SRV=:A OR KOD_SRV=:B"), codes);
            accounts = count_of(db_.main(), QStringLiteral("SELECT COUNT(*) FROM LS WHERE KOD_SRV=:A OR KOD_SRV=:B"), codes);
        }))
        return false;
    if (payments > 0 || accounts > 0) {
        // the payments and accounts would lose their provider: block it instead
        const QString question = payments > 0
                                     ? QStringLiteral("Поставщик используется в %1 платежах. Заблокировать его?").arg(payments)
                                     : QStringLiteral("Поставщик используется в %1 лицевых счетах. Заблокировать его?").arg(accounts);
        if (!dialogs_.askYesNo(question, QStringLiteral("Прием платежей")))
            return false;
        // Blocking sets BLK to "1" and clears RP_KOD. The result is true only when this change is
        // committed.
        return commit_change(db_.main(), dialogs_, [&] {
            Query q(db_.main(), QStringLiteral("UPDATE SERVICE SET BLK=:BLK, RP_KOD=NULL WHERE KOD_SRV=:KOD_SRV"));
            q.setParam(QStringLiteral("BLK"), QStringLiteral("1"));
            q.setParam(QStringLiteral("KOD_SRV"), kodSrv);
            q.execute();
            utils_.journal(q, QStringLiteral("SERVICE"));
        });
    }
    if (!dialogs_.askYesNo(QStringLiteral("Удалить поставщика %1?").arg(kodSrv), QStringLiteral("Прием платежей")))
        return false;
    // Deletes the payable row and then the commission row, skipping an empty code. Each row is
    // journaled, and the replication statements are collected and queued once for both.
    return commit_change(db_.main(), dialogs_, [&] {
        QString text;
        for (const QString& code : {kodSrv, kodK}) {
            if (code.isEmpty())
                continue;
            Query q(db_.main(), QStringLiteral("DELETE FROM SERVICE WHERE KOD_SRV=:KOD_SRV;"));
            q.setParam(QStringLiteral("KOD_SRV"), code);
            q.execute();
            utils_.journal(q, QStringLiteral("SERVICE"));
            text += DeletionReplication::statement(QStringLiteral("SERVICE"), QStringLiteral("KOD_SRV"), code);
        }
        DeletionReplication::queue(db_.main(), text);
    });
}

std::optional<std::pair<qint64, qint64>> ProviderEditor::clearAccounts(const QString& kodSrv, Progress* progress)
{
    if (kodSrv.isEmpty() || !administrator(dialogs_))
        return std::nullopt;
    if (!dialogs_.askYesNo(QStringLiteral("Будут очищены все лицевые счета для поставщика, потребуется повторный импорт данных, "
                                          "продолжить?"),
                           QStringLiteral("Прием платежей")))
        return std::nullopt;
    // Used only to build the journal statement at the end of the clearing.
    const QString unpaid = QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM PAYMENTS WHERE PAYMENTS.LS_ID=LS.LS_ID)");
    qint64 removed = 0, kept = 0;
    QString error;
    LongStatements bulk(db_);
    const bool done = commit_change(db_.main(), dialogs_, [&] {
        // The total is counted before deleting, so `kept` below is the number of accounts the
        // block did not delete, those a payment names.
        const qint64 total = count_of(db_.main(), QStringLiteral("SELECT COUNT(*) FROM LS WHERE KOD_SRV=:KOD_SRV"),
                                      {{QStringLiteral("KOD_SRV"), kodSrv}});
        if (progress)
            progress->start(static_cast<int>(total), QStringLiteral("Очистка справочника л/с"));
        // one pass over the provider's accounts through its index, each unpaid one deleted where the cursor
        // stands; the block hands back its running count every kClearChunk accounts so that the gauge moves
        Query pass(db_.main(), QStringLiteral(
            "EXECUTE BLOCK (K VARCHAR(16) = ?, CHUNK INTEGER = ?) RETURNS (N INTEGER) AS "
            "DECLARE ID VARCHAR(16); "
            "BEGIN "
            "  N = 0; "
            "  FOR SELECT L.LS_ID FROM LS L WHERE L.KOD_SRV = :\"K\" "
            "      AND NOT EXISTS (SELECT 1 FROM PAYMENTS P WHERE P.LS_ID = L.LS_ID) "
            "      INTO :\"ID\" AS CURSOR C DO "
            "  BEGIN "
            "    DELETE FROM LS WHERE CURRENT OF C; "
            "    N = N + 1; "
            "    IF (MOD(N, :\"CHUNK\") = 0) THEN SUSPEND; "
            "  END "
            "  SUSPEND; "
            "END"));
        // Positional binds fill the block's `?` parameters in order: K, then CHUNK.
        pass.bind(0, kodSrv);
        pass.bind(1, kClearChunk);
        for (pass.open(); !pass.eof(); pass.next()) {
            // Each returned row carries the running count, so the last row holds the final number.
            // With 25000 accounts, 2000 of them paid, and a chunk of 10000, the rows are 10000,
            // 20000 and 23000: removed 23000, kept 2000. With no accounts, the only row is 0.
            removed = pass.integer(0);
            if (progress)
                progress->step(static_cast<int>(removed));
        }
        pass.close();
        kept = total - removed;
        // the journal names the whole clearing as one statement
        Query whole(db_.main(), QStringLiteral("DELETE FROM LS WHERE KOD_SRV=:KOD_SRV") + unpaid);
        whole.setParam(QStringLiteral("KOD_SRV"), kodSrv);
        utils_.journal(whole, QStringLiteral("LS"));
    }, &error);
    // The gauge is finished whether or not the change committed.
    if (progress)
        progress->finish();
    if (!done) {
        log_.writelog(QStringLiteral("Ошибка очистки справочника л/с поставщика ") + kodSrv + QLatin1Char('|') + error);
        return std::nullopt;
    }
    QString text = QStringLiteral("Информация о лицевых счетах удалена.");
    text += QStringLiteral(" Удалено лицевых счетов: %1.").arg(removed);
    // The kept accounts are mentioned only when there are any.
    if (kept > 0)
        text += QStringLiteral(" Оставлено %1: на них ссылаются платежи.").arg(kept);
    dialogs_.message(text);
    return std::pair{removed, kept};
}

} // namespace kvp::admin
