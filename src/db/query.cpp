/*
 * Wraps one Firebird DSQL statement of the ISC client API. Text with :NAME markers is rewritten to
 * ? marks and prepared lazily on the transaction's attachment. It is described into descriptor
 * areas whose buffers Impl owns, then bound, executed or opened as a cursor, and read column by
 * column as text, numbers, money or dates. Prepare records the attachment serial, and when the
 * database has attached again the next use prepares the same text anew and carries bound
 * parameters over. Blocking calls run under the statement watchdog, and a process-wide recorder
 * can collect each distinct prepared text.
 */
#include "db/query.h"
#include "db/database.h"
#include "db/fb_status.h"
#include "db/statement_watchdog.h"
#include "db/sql_tokenizer.h"
#include "util/text.h"
#include <QHash>
#include <QSet>
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>
#include <cmath>
#include <cstring>
#include <string>
#include "db/namespaces.h"

namespace kvp::db {

namespace {
constexpr int kUtf8 = 4;      // character set id of UTF8
// Largest byte length sent as a VARYING parameter. Longer text goes to a blob parameter through
// bindBytes, or is refused when the parameter is not a blob.
constexpr int kMaxVarying = 32765;
constexpr qint64 kDateBase = 2400001; // Julian day of 17.11.1858, day 0 of ISC_DATE

// The low bit of sqltype only flags nullability, so masking it off gives the type to compare with
// the SQL_* constants.
int baseType(const XSQLVAR& v) { return v.sqltype & ~1; }

// A scaled integer as text with "," and without trailing zeros: 1250 at scale -2 gives "12,5".
QString scaledText(qint64 v, int scale)
{
    // A scale of zero or above multiplies by that power of ten: 12 at scale 2 gives "1200".
    return scale >= 0 ? QString::number(v * power_of_ten(scale)) : scaled_text(v, -scale, QLatin1Char(','));
}

// Going to more decimals multiplies: 12 from scale 0 to -2 gives 1200. Going to fewer divides with
// rounding half away from zero: 1255 from -3 to -2 divides by 10, and 125.5 becomes 126.
qint64 rescale(qint64 v, int from, int to)
{
    // from/to are Firebird scales (negative = decimals)
    if (from == to)
        return v;
    if (from > to)
        return v * power_of_ten(from - to);
    return div_round_half_away(v, power_of_ten(to - from));
}

QDate iscDate(ISC_DATE d) { return QDate::fromJulianDay(static_cast<qint64>(d) + kDateBase); }
// Reads the integer at its stored width through memcpy. Any other base type is read as 8 bytes, so
// callers pass only SHORT, LONG or INT64 columns.
qint64 rawInt(const XSQLVAR& v)
{
    switch (baseType(v)) {
    case SQL_SHORT: { short x; std::memcpy(&x, v.sqldata, 2); return x; }
    case SQL_LONG: { ISC_LONG x; std::memcpy(&x, v.sqldata, 4); return x; }
    default: { qint64 x; std::memcpy(&x, v.sqldata, 8); return x; }
    }
}
// "DD.MM.YYYY", as QDate::toString("dd.MM.yyyy") writes it, without parsing the format for every row
QString dateText(const QDate& d)
{
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    // Years outside 1..9999 do not fit four digits, so QDate's own formatting handles them.
    if (y < 1 || y > 9999)
        return d.toString(QStringLiteral("dd.MM.yyyy"));
    // Each digit is built from its value, so day 5 and month 3 give "05" and "03", and a
    // four-digit year is written digit by digit.
    const char16_t c[10] = {char16_t(u'0' + day / 10), char16_t(u'0' + day % 10), u'.', char16_t(u'0' + m / 10),
                            char16_t(u'0' + m % 10), u'.', char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10),
                            char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar*>(c), 10);
}
ISC_DATE toIscDate(const QDate& d) { return static_cast<ISC_DATE>(d.toJulianDay() - kDateBase); }
// ISC_TIME counts tenths of a millisecond, so dividing by 10 gives milliseconds and drops the
// finer digit: 360000000 gives 36000000 ms, 10:00:00.
QTime iscTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10)); }
// Inverse of iscTime: 10:00:00 is 36000000 ms and gives 360000000.
ISC_TIME toIscTime(const QTime& t) { return static_cast<ISC_TIME>(t.msecsSinceStartOfDay()) * 10; }
} // namespace

bool FieldInfo::isText() const { return type == SQL_TEXT || type == SQL_VARYING; }
bool FieldInfo::isBlob() const { return type == SQL_BLOB; }
bool FieldInfo::isFloating() const { return type == SQL_FLOAT || type == SQL_DOUBLE || type == SQL_D_FLOAT; }

bool FieldInfo::isNumeric() const
{
    return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64 || type == SQL_FLOAT || type == SQL_DOUBLE ||
           type == SQL_D_FLOAT;
}
// A timestamp counts as a date here, so bind turns an empty string for either into NULL.
bool FieldInfo::isDate() const { return type == SQL_TYPE_DATE || type == SQL_TIMESTAMP; }

// Turns each :NAME into ? and, when names is given, appends each name in upper case in order of
// appearance, once per occurrence. For example "a=:id or b=:Id" gives "a=? or b=?" with names ID,
// ID. A colon needs a letter or underscore after it and no name character before it, so "x:y" is
// copied as written.
QString translate_named_parameters(const QString& sql, QStringList* names)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    while (i < n) {
        const QChar c = sql[i];
        if (const auto piece = sql_piece_at(sql, i)) {
            // a literal, quoted name or comment is copied as it stands
            out += sql.mid(i, piece->end - i);
            i = piece->end;
        } else if (c == QLatin1Char(':') && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_')) &&
                   (i == 0 || !isNameChar(sql[i - 1]))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            if (names)
                names->append(sql.mid(i + 1, j - i - 1).toUpper());
            out += QLatin1Char('?');
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Holds everything tied to one prepared statement: the handle, both descriptor areas, and the
// buffers their sqldata and sqlind point into. setSql replaces the whole Impl, so these always
// change together.
struct Query::Impl {
    isc_stmt_handle stmt = 0;
    XSQLDA* in = nullptr;
    XSQLDA* out = nullptr;
    std::vector<FieldInfo> inInfo, outInfo;
    std::vector<std::string> inBuf;   // data of each input parameter
    // Null indicators for the parameters: -1 is NULL and 0 is a value. prepare sets all of them to
    // -1, so an unbound parameter is sent as NULL.
    std::vector<short> inInd;
    // One buffer per output column, sized at prepare from sqllen plus the 2-byte length of a
    // VARYING and one spare byte. sqldata points into it.
    std::vector<std::string> outBuf;
    std::vector<short> outInd;
    std::vector<QVariant> inShown;    // values as bound, for the journal
    QStringList names;
    // Upper-cased column alias to column index. When two columns share an alias, only the first is
    // entered.
    QHash<QString, int> fieldByName;
    // The last text made of each text column and the bytes it was made of: a list repeats the same
    // names, dates and codes row after row, and a repeat costs a compare instead of a conversion.
    struct LastText {
        std::string raw;
        QString text;
        bool valid = false;
    };
    std::vector<LastText> lastText;
    int stmtType = 0;
    // True for select statements: open then runs a cursor and fetches, and execute delegates to
    // open.
    bool cursor = false;
    quint64 serial = 0; // the attachment the statement was prepared on

    // Only the descriptor areas are freed here. The statement handle is dropped by
    // Query::freeStatement, which also nulls both pointers so these frees do nothing.
    ~Impl()
    {
        free(in);
        free(out);
    }
};

Query::Query(Transaction& tr) : tr_(tr), d_(std::make_unique<Impl>()) {}

Query::Query(Transaction& tr, const QString& sql) : Query(tr) { setSql(sql); }

Query::~Query() { freeStatement(); }

// Only a prepared statement can be stale: it is stale when the database's attachment serial has
// moved since prepare recorded it.
bool Query::stale() const { return d_->stmt && d_->serial != tr_.database().attachmentSerial(); }

// A statement of an attachment that is gone is freed like any other: the client gives out handles from a
// rolling counter, so its stale handle names nothing now and the call only fails.
void Query::freeStatement() noexcept
{
    // Resets open_ and eof_ and closes any cursor before the handle is dropped.
    close();
    if (d_->stmt) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &d_->stmt, DSQL_drop);
        d_->stmt = 0;
    }
    // The pointers are nulled after freeing so ~Impl and a later prepare do not free them again.
    free(d_->in);
    free(d_->out);
    d_->in = d_->out = nullptr;
}

void Query::setSql(const QString& sql)
{
    freeStatement();
    // A fresh Impl drops the old text's buffers, names, field map and text cache. psql_ is reset,
    // so setPsql and prepareAgain set it again afterwards.
    d_ = std::make_unique<Impl>();
    sql_ = sql;
    psql_ = false;
}

// PSQL text is sent as written: prepare skips the :name rewrite, so paramNames is empty and
// parameters can be bound only by index.
void Query::setPsql(const QString& psql)
{
    setSql(psql);
    psql_ = true;
}

// True only for a statement that exists and belongs to the current attachment.
bool Query::prepared() const { return d_->stmt != 0 && !stale(); }

namespace {
// At least one XSQLVAR, so a first describe has room and reports in sqld how many it needs. calloc
// leaves every sqldata and sqlind null until prepare points them at buffers.
XSQLDA* allocDa(int n)
{
    const int m = n < 1 ? 1 : n;
    auto* da = static_cast<XSQLDA*>(calloc(1, XSQLDA_LENGTH(m)));
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<ISC_SHORT>(m);
    return da;
}

// Called before prepare sets the nullable bit on each variable, so nullable reflects what the
// server described.
FieldInfo infoOf(const XSQLVAR& v)
{
    FieldInfo f;
    f.name = QString::fromUtf8(v.aliasname, v.aliasname_length);
    f.relation = QString::fromUtf8(v.relname, v.relname_length);
    f.column = QString::fromUtf8(v.sqlname, v.sqlname_length);
    f.type = baseType(v);
    f.subtype = v.sqlsubtype;
    f.scale = v.sqlscale;
    f.length = v.sqllen;
    f.nullable = v.sqltype & 1;
    return f;
}
} // namespace

namespace {
// Process-wide record of distinct statement texts, shared by StatementRecorder and every prepare
// and guarded by its mutex.
struct Recorded {
    std::mutex mutex;
    bool on = false;
    QStringList texts;
    QSet<QByteArray> seen;
};
Recorded& recorded()
{
    static Recorded r;
    return r;
}
// Kept only while recording is on, and each text only once, in order of first prepare. The text is
// the one sent to the server, after the :name rewrite.
void record_statement(const QByteArray& text)
{
    Recorded& r = recorded();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.on && !r.seen.contains(text)) {
        r.seen.insert(text);
        r.texts << QString::fromUtf8(text);
    }
}
} // namespace

// Starting again discards whatever an earlier recording collected.
void StatementRecorder::start()
{
    Recorded& r = recorded();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.on = true;
    r.texts.clear();
    r.seen.clear();
}

// Returns the collected texts and empties them, so a second stop returns an empty list.
QStringList StatementRecorder::stop()
{
    Recorded& r = recorded();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.on = false;
    return std::exchange(r.texts, {});
}

// Order matters here. The transaction is started before the statement is allocated, the serial is
// taken from the attachment the handle belongs to, the prepare describes into a one-column area,
// and both areas are then resized if needed and pointed at Impl's buffers.
void Query::prepare()
{
    if (stale()) {
        prepareAgain();
        return;
    }
    if (d_->stmt)
        return;
    QStringList names;
    const QByteArray text = (psql_ ? sql_ : translate_named_parameters(sql_, &names)).toUtf8();
    ISC_STATUS_ARRAY status;
    tr_.start(); // attaches again first when the connection was lost
    isc_dsql_allocate_statement(status, tr_.database().handle(), &d_->stmt);
    fb_check(status, &tr_.database());
    d_->serial = tr_.database().attachmentSerial();
    d_->out = allocDa(1);
    unsigned int* trh = tr_.handle();
    // watched reports whether the watchdog cancelled the call, which fb_check uses to tell a
    // cancelled statement from a lost connection.
    const bool cancelled = watched(tr_.database(), [&] {
        isc_dsql_prepare(status, trh, &d_->stmt, 0, text.constData(), 3, d_->out);
    });
    // A failed prepare drops the handle before fb_check throws, so the Query holds no half-made
    // statement and the next use prepares from scratch.
    if (status[0] == 1 && status[1]) {
        ISC_STATUS_ARRAY s2;
        isc_dsql_free_statement(s2, &d_->stmt, DSQL_drop);
        d_->stmt = 0;
        fb_check(status, &tr_.database(), cancelled);
    }
    // Recorded only after a successful prepare.
    record_statement(text);
    // statement type
    char item = isc_info_sql_stmt_type;
    char info[16];
    isc_dsql_sql_info(status, &d_->stmt, 1, &item, sizeof info, info);
    fb_check(status, &tr_.database());
    // The reply is the item byte, a 2-byte little-endian length, then the value in that many
    // bytes, which isc_vax_integer reads.
    if (info[0] == isc_info_sql_stmt_type) {
        const int len = isc_vax_integer(info + 1, 2);
        d_->stmtType = isc_vax_integer(info + 3, static_cast<short>(len));
    }
    d_->cursor = d_->stmtType == isc_info_sql_stmt_select || d_->stmtType == isc_info_sql_stmt_select_for_upd;
    // output columns
    if (d_->out->sqld > d_->out->sqln) {
        const int n = d_->out->sqld;
        free(d_->out);
        d_->out = allocDa(n);
        isc_dsql_describe(status, &d_->stmt, 1, d_->out);
        fb_check(status, &tr_.database());
    }
    const int nOut = d_->out->sqld;
    d_->outBuf.assign(nOut, std::string());
    d_->outInd.assign(nOut, 0);
    d_->outInfo.clear();
    d_->lastText.assign(static_cast<size_t>(nOut), Impl::LastText());
    for (int i = 0; i < nOut; ++i) {
        XSQLVAR& v = d_->out->sqlvar[i];
        d_->outInfo.push_back(infoOf(v));
        // A VARYING column needs its 2-byte length prefix as well: VARCHAR(20) in UTF8 has sqllen
        // 80 and gets 83 bytes with the spare one.
        int size = v.sqllen;
        if (baseType(v) == SQL_VARYING)
            size += 2;
        d_->outBuf[i].assign(static_cast<size_t>(size) + 1, '\0');
        v.sqldata = d_->outBuf[i].data();
        v.sqlind = &d_->outInd[i];
        // The nullable bit is set on every column so the server always writes the indicator that
        // isNull reads.
        v.sqltype |= 1;
        // With duplicate aliases the first column wins: two ID columns make fieldIndex("id")
        // return the first.
        const QString key = d_->outInfo.back().name.toUpper();
        if (!d_->fieldByName.contains(key))
            d_->fieldByName.insert(key, i);
    }
    // input parameters
    d_->in = allocDa(1);
    isc_dsql_describe_bind(status, &d_->stmt, 1, d_->in);
    fb_check(status, &tr_.database());
    // Same resizing as for the columns: a statement with four ? marks gets an area of four and is
    // described again.
    if (d_->in->sqld > d_->in->sqln) {
        const int n = d_->in->sqld;
        free(d_->in);
        d_->in = allocDa(n);
        isc_dsql_describe_bind(status, &d_->stmt, 1, d_->in);
        fb_check(status, &tr_.database());
    }
    const int nIn = d_->in->sqld;
    d_->inBuf.assign(nIn, std::string());
    d_->inInd.assign(nIn, -1);
    d_->inShown.assign(nIn, QVariant());
    d_->inInfo.clear();
    for (int i = 0; i < nIn; ++i) {
        XSQLVAR& v = d_->in->sqlvar[i];
        d_->inInfo.push_back(infoOf(v));
        v.sqltype |= 1;
        v.sqlind = &d_->inInd[i];
        // Eight bytes is the placeholder; each bind resizes the buffer and repoints sqldata.
        d_->inBuf[i].assign(8, '\0');
        v.sqldata = d_->inBuf[i].data();
    }
    // Names are kept only when their count matches the described parameters. Otherwise they are
    // dropped, and binding by name throws.
    d_->names = names.size() == nIn ? names : QStringList();
}

void Query::ensurePrepared()
{
    if (!d_->stmt || stale())
        prepare();
}

// The statement's attachment is gone (the connection was lost and made again): the same text is prepared
// on the current attachment, and the parameters bound before keep their values, so a statement held
// between calls works on as before.
void Query::prepareAgain()
{
    // Snapshot of each parameter's descriptor, data, indicator and shown value, taken before
    // setSql discards them.
    struct Bound {
        ISC_SHORT type, scale, subtype, len;
        std::string buf;
        short ind;
        QVariant shown;
    };
    std::vector<Bound> bound;
    if (d_->in)
        for (int i = 0; i < d_->in->sqld && i < static_cast<int>(d_->inBuf.size()); ++i) {
            const XSQLVAR& v = d_->in->sqlvar[i];
            bound.push_back({v.sqltype, v.sqlscale, v.sqlsubtype, v.sqllen, d_->inBuf[static_cast<size_t>(i)],
                             d_->inInd[static_cast<size_t>(i)], d_->inShown[static_cast<size_t>(i)]});
        }
    // setSql resets psql_, so it is saved and restored before prepare decides whether to rewrite
    // names.
    const QString sql = sql_;
    const bool psql = psql_;
    setSql(sql);
    psql_ = psql;
    prepare();
    // When the new description has another parameter count, nothing is restored and every
    // parameter stays NULL.
    if (static_cast<int>(bound.size()) != d_->in->sqld)
        return;
    for (size_t i = 0; i < bound.size(); ++i) {
        XSQLVAR& v = d_->in->sqlvar[i];
        d_->inBuf[i] = bound[i].buf;
        d_->inInd[i] = bound[i].ind;
        d_->inShown[i] = bound[i].shown;
        // A bound value keeps the type, scale and length it was bound with, since bindFixed and
        // setVarying changed them. A NULL keeps the old descriptor only when the new base type
        // differs, as with bindNull's VARYING on an untyped parameter.
        if (bound[i].ind == 0 || (bound[i].type & ~1) != (v.sqltype & ~1)) {
            v.sqltype = bound[i].type;
            v.sqlscale = bound[i].scale;
            v.sqlsubtype = bound[i].subtype;
            v.sqllen = bound[i].len;
        }
        // sqldata must point at the restored string, because the assignment replaced the buffer
        // the old pointer targeted.
        v.sqldata = d_->inBuf[i].data();
    }
}

int Query::paramCount()
{
    ensurePrepared();
    return static_cast<int>(d_->inInfo.size());
}

QStringList Query::paramNames()
{
    ensurePrepared();
    return d_->names;
}

// Besides fetching the description, each bind calls this to prepare on demand and to throw, with a
// 1-based number, for an index out of range.
const FieldInfo& Query::paramInfo(int index)
{
    ensurePrepared();
    if (index < 0 || index >= static_cast<int>(d_->inInfo.size()))
        throw DbError(QStringLiteral("Нет параметра №%1 в запросе: %2").arg(index + 1).arg(sql_));
    return d_->inInfo[static_cast<size_t>(index)];
}

// All 0-based positions of a name, since one name may appear several times: "a=:id or b=:x or
// c=:ID" gives {0, 2} for "id". Throws when there are none or when names were dropped.
std::vector<int> Query::positions(const QString& name)
{
    ensurePrepared();
    std::vector<int> r;
    const QString key = name.toUpper();
    for (int i = 0; i < d_->names.size(); ++i)
        if (d_->names[i] == key)
            r.push_back(i);
    if (r.empty())
        throw DbError(QStringLiteral("Нет параметра %1 в запросе: %2").arg(name, sql_));
    return r;
}

// False also when names were dropped at prepare, as for PSQL.
bool Query::hasParam(const QString& name)
{
    ensurePrepared();
    return d_->names.contains(name.toUpper());
}

void Query::setParamNull(const QString& name)
{
    for (int i : positions(name))
        bindNull(i);
}

void Query::setParamBytes(const QString& name, const QByteArray& v)
{
    for (int i : positions(name))
        bindBytes(i, v);
}

void Query::bindNull(int index)
{
    paramInfo(index);
    XSQLVAR& v = d_->in->sqlvar[index];
    const FieldInfo& f = d_->inInfo[static_cast<size_t>(index)];
    // an untyped parameter (for example "? IS NULL") still needs a type the server accepts
    if (f.type == SQL_NULL)
        v.sqltype = SQL_VARYING | 1, v.sqllen = 0, v.sqlsubtype = kUtf8, d_->inBuf[index].assign(2, '\0'),
        v.sqldata = d_->inBuf[index].data();
    // A typed parameter keeps its descriptor as last described or bound; only the indicator makes
    // it NULL.
    d_->inInd[index] = -1;
    d_->inShown[index] = QVariant();
}

namespace {
// Writes a 2-byte length in host order followed by the bytes: "abc" becomes length 3 then a, b, c,
// with sqllen 3. Callers first make sure the size is at most kMaxVarying, so the length fits.
void setVarying(XSQLVAR& v, std::string& buf, const QByteArray& bytes, int charset)
{
    buf.resize(static_cast<size_t>(bytes.size()) + 2);
    const auto len = static_cast<unsigned short>(bytes.size());
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, bytes.constData(), static_cast<size_t>(bytes.size()));
    v.sqltype = SQL_VARYING | 1;
    v.sqlsubtype = static_cast<ISC_SHORT>(charset);
    v.sqlscale = 0;
    v.sqllen = static_cast<ISC_SHORT>(bytes.size());
    v.sqldata = buf.data();
}
} // namespace

// Text goes as VARYING, or as a real blob when it is too long for VARYING. An empty field for a
// number, date or time becomes NULL.
void Query::bind(int index, const QString& value)
{
    paramInfo(index);
    const FieldInfo& f = d_->inInfo[static_cast<size_t>(index)];
    XSQLVAR& v = d_->in->sqlvar[index];
    // An empty field is no value for a number or a date.
    if ((f.isNumeric() || f.isDate() || f.type == SQL_TYPE_TIME) && value.trimmed().isEmpty()) {
        bindNull(index);
        return;
    }
    // Numbers typed with the process decimal separator "," reach a numeric parameter as "12.34".
    const QByteArray bytes = (f.isNumeric() ? numconv(value.trimmed()) : value).toUtf8();
    // Text over 32765 bytes for a blob parameter is written as a blob in this transaction, and its
    // id is bound.
    if (f.isBlob() && bytes.size() > kMaxVarying) {
        bindBytes(index, bytes);
    } else {
        if (bytes.size() > kMaxVarying)
            throw DbError(QStringLiteral("Слишком длинное значение параметра №%1").arg(index + 1));
        // Non-blob columns and text blobs get UTF8. A blob of any other subtype gets character set
        // 1, the same set bindBytes uses for raw bytes.
        setVarying(v, d_->inBuf[index], bytes, f.isBlob() && f.subtype != 1 ? 1 : kUtf8);
    }
    d_->inInd[index] = 0;
    // The shown value is the text as typed, before numconv, so paramText gives the cashier's form.
    d_->inShown[index] = value;
}

// Fixed-size values: the parameter takes the given type and scale, whatever the server described.
void Query::bindFixed(int index, int type, int scale, const void* data, int size, const QVariant& shown)
{
    paramInfo(index);
    XSQLVAR& v = d_->in->sqlvar[index];
    std::string& buf = d_->inBuf[index];
    buf.resize(static_cast<size_t>(size));
    std::memcpy(buf.data(), data, static_cast<size_t>(size));
    // The nullable bit makes the server read the indicator, and sqllen is the byte size given.
    v.sqltype = static_cast<ISC_SHORT>(type | 1);
    v.sqlscale = static_cast<ISC_SHORT>(scale);
    v.sqlsubtype = 0;
    v.sqllen = static_cast<ISC_SHORT>(size);
    v.sqldata = buf.data();
    d_->inInd[index] = 0;
    d_->inShown[index] = shown;
}

void Query::bind(int index, qint64 value) { bindFixed(index, SQL_INT64, 0, &value, 8, value); }

void Query::bind(int index, double value) { bindFixed(index, SQL_DOUBLE, 0, &value, 8, value); }

// Money goes as kopecks at scale -2: an amount of 12,50 is 1250. The shown value is Money's own
// text with a comma.
void Query::bind(int index, Money value)
{
    const qint64 k = value.kopecks();
    bindFixed(index, SQL_INT64, -2, &k, 8, value.text(QLatin1Char(',')));
}

// An invalid date is bound as NULL.
void Query::bind(int index, const QDate& value)
{
    if (!value.isValid()) {
        bindNull(index);
        return;
    }
    const ISC_DATE dt = toIscDate(value);
    bindFixed(index, SQL_TYPE_DATE, 0, &dt, sizeof dt, value);
}

void Query::bind(int index, const QDateTime& value)
{
    if (!value.isValid()) {
        bindNull(index);
        return;
    }
    ISC_TIMESTAMP ts;
    ts.timestamp_date = toIscDate(value.date());
    ts.timestamp_time = toIscTime(value.time());
    bindFixed(index, SQL_TIMESTAMP, 0, &ts, sizeof ts, value);
}

// Raw bytes go to a non-blob parameter as VARYING with character set 1. For a blob parameter a
// blob is created in this transaction, written in segments, closed, and its 8-byte id is bound.
void Query::bindBytes(int index, const QByteArray& value)
{
    paramInfo(index);
    const FieldInfo& f = d_->inInfo[static_cast<size_t>(index)];
    XSQLVAR& v = d_->in->sqlvar[index];
    std::string& buf = d_->inBuf[index];
    if (!f.isBlob()) {
        if (value.size() > kMaxVarying)
            throw DbError(QStringLiteral("Слишком длинное значение параметра №%1").arg(index + 1));
        setVarying(v, buf, value, 1);
    } else {
        // A text blob is written as UTF8 text and converted by the server to the column's character set.
        std::string bpb;
        if (f.subtype == 1) {
            bpb = {static_cast<char>(isc_bpb_version1), static_cast<char>(isc_bpb_source_type), 1, 1,
                   static_cast<char>(isc_bpb_source_interp), 1, static_cast<char>(kUtf8),
                   static_cast<char>(isc_bpb_target_type), 1, 1};
        }
        ISC_STATUS_ARRAY status;
        isc_blob_handle blob = 0;
        ISC_QUAD id;
        isc_create_blob2(status, tr_.database().handle(), tr_.handle(), &blob, &id, static_cast<short>(bpb.size()),
                         bpb.empty() ? nullptr : bpb.data());
        fb_check(status, &tr_.database());
        qsizetype pos = 0;
        while (pos < value.size()) {
            // Segments are at most 32000 bytes: 70000 bytes are written as 32000, 32000 and 6000.
            const auto chunk = static_cast<unsigned short>(qMin<qsizetype>(32000, value.size() - pos));
            isc_put_segment(status, &blob, chunk, value.constData() + pos);
            // On a failed segment the blob is cancelled, then fb_check throws with the segment's
            // status.
            if (status[0] == 1 && status[1]) {
                ISC_STATUS_ARRAY s2;
                isc_cancel_blob(s2, &blob);
                fb_check(status, &tr_.database());
            }
            pos += chunk;
        }
        isc_close_blob(status, &blob);
        fb_check(status, &tr_.database());
        buf.resize(sizeof id);
        std::memcpy(buf.data(), &id, sizeof id);
        v.sqltype = SQL_BLOB | 1;
        v.sqlsubtype = static_cast<ISC_SHORT>(f.subtype);
        v.sqlscale = static_cast<ISC_SHORT>(f.scale);
        v.sqllen = sizeof id;
        v.sqldata = buf.data();
    }
    d_->inInd[index] = 0;
    d_->inShown[index] = value;
}

// A null or invalid variant becomes NULL, and whole numbers go as 64-bit integers. Any type not
// listed, such as bool or ULongLong, goes through its toString.
void Query::bind(int index, const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        bind(index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        bind(index, value.toDouble());
        break;
    case QMetaType::QDate:
        bind(index, value.toDate());
        break;
    case QMetaType::QDateTime:
        bind(index, value.toDateTime());
        break;
    case QMetaType::QByteArray:
        bindBytes(index, value.toByteArray());
        break;
    default:
        bind(index, value.toString());
    }
}

// Text of a bound value for the journal. Dates are written dd.MM.yyyy, and NULL, bytes and an
// index out of range give an empty string.
QString Query::paramText(int index) const
{
    if (index < 0 || index >= static_cast<int>(d_->inShown.size()))
        return QString();
    const QVariant& v = d_->inShown[static_cast<size_t>(index)];
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.typeId() == QMetaType::QByteArray)
        return QString();
    return v.toString();
}

void Query::open()
{
    ensurePrepared();
    // Closes any previous cursor first, so opening again starts from the first row.
    close();
    ISC_STATUS_ARRAY status;
    if (d_->cursor) {
        unsigned int* trh = tr_.handle();
        const bool cancelled =
            watched(tr_.database(), [&] { isc_dsql_execute(status, trh, &d_->stmt, 1, d_->in); });
        fb_check(status, &tr_.database(), cancelled);
        open_ = true;
        eof_ = false;
        // The first row is fetched at once, so eof() and the field readers are valid right after
        // open.
        fetch();
    } else {
        execute();
    }
}

// Return code 100 means no more rows. On an error eof is set before throwing, so a loop over the
// rows stops.
void Query::fetch()
{
    ISC_STATUS_ARRAY status;
    ISC_STATUS rc = 0;
    const bool cancelled = watched(tr_.database(), [&] { rc = isc_dsql_fetch(status, &d_->stmt, 1, d_->out); });
    if (rc == 100) {
        eof_ = true;
        return;
    }
    if (status[0] == 1 && status[1]) {
        eof_ = true;
        fb_check(status, &tr_.database(), cancelled);
    }
}

void Query::next()
{
    // Before open or after the last row it stays at eof and fetches nothing.
    if (!open_ || eof_) {
        eof_ = true;
        return;
    }
    fetch();
}

// DSQL_close ends the cursor but keeps the prepared statement for the next open. Any failure is
// ignored, so the call never throws.
void Query::close() noexcept
{
    if (open_ && d_->stmt) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &d_->stmt, DSQL_close);
    }
    open_ = false;
    eof_ = true;
}

// A select is opened. A statement with output columns but no cursor, such as EXECUTE PROCEDURE or
// one with RETURNING, runs with execute2, which fills its single row. Any other statement runs
// plainly and leaves eof set.
void Query::execute()
{
    ensurePrepared();
    if (d_->cursor) {
        // a select run for its effect: open and leave the first row readable
        open();
        return;
    }
    close();
    ISC_STATUS_ARRAY status;
    if (d_->out->sqld > 0) {
        unsigned int* trh = tr_.handle();
        const bool cancelled =
            watched(tr_.database(), [&] { isc_dsql_execute2(status, trh, &d_->stmt, 1, d_->in, d_->out); });
        fb_check(status, &tr_.database(), cancelled);
        eof_ = false; // the single returned row is readable
    } else {
        unsigned int* trh = tr_.handle();
        const bool cancelled =
            watched(tr_.database(), [&] { isc_dsql_execute(status, trh, &d_->stmt, 1, d_->in); });
        fb_check(status, &tr_.database(), cancelled);
        eof_ = true;
    }
}

QString Query::plan(bool detailed)
{
    ensurePrepared();
    const char item = detailed ? isc_info_sql_explain_plan : isc_info_sql_get_plan;
    // The buffer grows from 4096 to 16384, then 65536 passed as 32767. A plan still truncated at
    // 32767 is not retried and gives an empty string.
    for (int size = 4096; size <= (1 << 20); size *= 4) {
        std::vector<char> info(static_cast<size_t>(size));
        ISC_STATUS_ARRAY status;
        isc_dsql_sql_info(status, &d_->stmt, 1, &item, static_cast<short>(std::min(size, 32767)), info.data());
        fb_check(status, &tr_.database());
        if (info[0] == isc_info_truncated && size < 32767)
            continue;
        if (info[0] != item)
            return QString();
        // The plan text follows the item byte and its 2-byte length.
        const int len = isc_vax_integer(info.data() + 1, 2);
        return QString::fromUtf8(info.data() + 3, len).trimmed();
    }
    return QString();
}

// Sums the update, delete and insert counts of the last execution: an UPDATE of 3 rows gives 3.
// Select counts are ignored, and with no statement the result is 0.
int Query::rowsAffected()
{
    if (!d_->stmt)
        return 0;
    char item = isc_info_sql_records;
    char info[64];
    ISC_STATUS_ARRAY status;
    isc_dsql_sql_info(status, &d_->stmt, 1, &item, sizeof info, info);
    fb_check(status, &tr_.database());
    int total = 0;
    if (info[0] != isc_info_sql_records)
        return 0;
    // Skips the item byte and its 2-byte length to reach the sub-items, each a code, a 2-byte
    // length and a value.
    const char* p = info + 3;
    while (*p != isc_info_end) {
        const char code = *p++;
        const int len = isc_vax_integer(p, 2);
        p += 2;
        const int count = isc_vax_integer(p, static_cast<short>(len));
        p += len;
        if (code == isc_info_req_update_count || code == isc_info_req_delete_count ||
            code == isc_info_req_insert_count)
            total += count;
    }
    return total;
}

int Query::fieldCount()
{
    ensurePrepared();
    return static_cast<int>(d_->outInfo.size());
}

const FieldInfo& Query::fieldInfo(int index)
{
    ensurePrepared();
    if (index < 0 || index >= static_cast<int>(d_->outInfo.size()))
        throw DbError(QStringLiteral("Нет поля №%1 в запросе: %2").arg(index + 1).arg(sql_));
    return d_->outInfo[static_cast<size_t>(index)];
}

// -1 for an unknown name. Lookup is case-insensitive.
int Query::fieldIndex(const QString& name)
{
    ensurePrepared();
    return d_->fieldByName.value(name.toUpper(), -1);
}

int Query::requireField(const QString& name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Поле %1 не найдено в запросе: %2").arg(name, sql_));
    return i;
}

// Out of range, or before prepare, counts as NULL instead of throwing.
bool Query::isNull(int index) const
{
    if (index < 0 || index >= static_cast<int>(d_->outInd.size()))
        return true;
    return d_->outInd[static_cast<size_t>(index)] < 0;
}

// CHAR keeps its trailing padding here, unlike text. A blob is read whole through its id, and
// other types give their text as UTF-8.
QByteArray Query::bytes(int index)
{
    fieldInfo(index);
    if (isNull(index))
        return QByteArray();
    const XSQLVAR& v = d_->out->sqlvar[index];
    switch (baseType(v)) {
    case SQL_TEXT:
        return QByteArray(v.sqldata, v.sqllen);
    case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, v.sqldata, 2);
        return QByteArray(v.sqldata + 2, len);
    }
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, v.sqldata, sizeof id);
        ISC_STATUS_ARRAY status;
        isc_blob_handle blob = 0;
        isc_open_blob2(status, tr_.database().handle(), tr_.handle(), &blob, &id, 0, nullptr);
        fb_check(status, &tr_.database());
        QByteArray out;
        char seg[32768];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof seg, seg);
            if (rc == isc_segstr_eof)
                break;
            // isc_segment means a partial segment and is still appended. Any other error closes
            // the blob and throws.
            if (rc != 0 && rc != isc_segment) {
                ISC_STATUS_ARRAY s2;
                isc_close_blob(s2, &blob);
                fb_check(status, &tr_.database());
                break;
            }
            out.append(seg, got);
        }
        isc_close_blob(status, &blob);
        return out;
    }
    default:
        return text(index).toUtf8();
    }
}

QString Query::text(int index)
{
    const FieldInfo& f = fieldInfo(index);
    if (isNull(index))
        return QString();
    const XSQLVAR& v = d_->out->sqlvar[index];
    // Per-column cache: when a row's raw bytes equal the previous row's for this column, the
    // earlier QString is returned without converting again.
    auto cached = [&](const char* data, size_t len, auto make) -> QString {
        Impl::LastText& last = d_->lastText[static_cast<size_t>(index)];
        if (last.valid && last.raw.size() == len && std::memcmp(last.raw.data(), data, len) == 0)
            return last.text;
        last.raw.assign(data, len);
        last.text = make();
        last.valid = true;
        return last.text;
    };
    switch (f.type) {
    case SQL_TEXT:
        // CHAR comes padded with spaces, which are trimmed: "AB  " gives "AB".
        return cached(v.sqldata, static_cast<size_t>(v.sqllen), [&] {
            QString s = QString::fromUtf8(v.sqldata, v.sqllen);
            qsizetype n = s.size();
            while (n > 0 && s[n - 1] == QLatin1Char(' '))
                --n;
            s.truncate(n);
            return s;
        });
    case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, v.sqldata, 2);
        return cached(v.sqldata + 2, len, [&] { return QString::fromUtf8(v.sqldata + 2, len); });
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // Integer types are written by their scale: 1250 in a NUMERIC of scale -2 gives "12,5".
        return scaledText(rawInt(v), f.scale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // Floats keep 15 significant digits with a comma: 0.1 gives "0,1".
        return QString::number(number(index), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    case SQL_TYPE_DATE:
        return cached(v.sqldata, sizeof(ISC_DATE), [&] { return dateText(date(index)); });
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, v.sqldata, sizeof t);
        // The time is written as hh:mm:ss; milliseconds are dropped.
        return iscTime(t).toString(QStringLiteral("hh:mm:ss"));
    }
    case SQL_TIMESTAMP:
        return timestamp(index).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case SQL_BOOLEAN:
        return *v.sqldata ? QStringLiteral("True") : QStringLiteral("False");
    case SQL_BLOB:
        // A text blob is decoded as UTF-8, any other blob byte for byte as Latin-1.
        return f.subtype == 1 ? QString::fromUtf8(bytes(index)) : QString::fromLatin1(bytes(index));
    default:
        return QString();
    }
}

// NULL gives 0. Scaled integers round half away to whole units: 1250 at scale -2 gives 13. Floats
// use llround, and any other type parses its text with strtointx.
qint64 Query::integer(int index)
{
    const FieldInfo& f = fieldInfo(index);
    if (isNull(index))
        return 0;
    const XSQLVAR& v = d_->out->sqlvar[index];
    qint64 raw = 0;
    switch (f.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: raw = rawInt(v); break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return static_cast<qint64>(std::llround(number(index)));
    default: return strtointx(text(index));
    }
    return rescale(raw, f.scale, 0);
}

// Scaled integers are divided or multiplied by a power of ten: 1250 at scale -2 gives 12.5. For
// other types, text that fails to parse gives 0.0, as NULL does.
double Query::number(int index)
{
    const FieldInfo& f = fieldInfo(index);
    if (isNull(index))
        return 0.0;
    const XSQLVAR& v = d_->out->sqlvar[index];
    switch (f.type) {
    case SQL_FLOAT: { float x; std::memcpy(&x, v.sqldata, 4); return x; }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: { double x; std::memcpy(&x, v.sqldata, 8); return x; }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const qint64 raw = rawInt(v);
        return static_cast<double>(raw) / static_cast<double>(power_of_ten(-f.scale > 0 ? -f.scale : 0)) *
               static_cast<double>(power_of_ten(f.scale > 0 ? f.scale : 0));
    }
    default: {
        const QString t = text(index);
        try {
            return strtofloatx(t);
        } catch (...) {
            return 0.0;
        }
    }
    }
}

// Scaled integers are rescaled to kopecks with rounding: 12345 at scale -3 gives 1235, and 5 at
// scale 0 gives 500. Other types go through a double or the text.
Money Query::amount(int index)
{
    const FieldInfo& f = fieldInfo(index);
    if (isNull(index))
        return Money();
    const XSQLVAR& v = d_->out->sqlvar[index];
    switch (f.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const qint64 raw = rawInt(v);
        return Money::fromKopecks(rescale(raw, f.scale, -2));
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return Money::fromDouble(number(index));
    default:
        return Money::parseOr0(text(index));
    }
}

// A timestamp gives its date part. Other types parse the first 10 characters as dd.MM.yyyy, and
// text in another form gives an invalid date.
QDate Query::date(int index)
{
    const FieldInfo& f = fieldInfo(index);
    if (isNull(index))
        return QDate();
    const XSQLVAR& v = d_->out->sqlvar[index];
    if (f.type == SQL_TYPE_DATE) {
        ISC_DATE dt;
        std::memcpy(&dt, v.sqldata, sizeof dt);
        return iscDate(dt);
    }
    if (f.type == SQL_TIMESTAMP)
        return timestamp(index).date();
    return QDate::fromString(text(index).left(10), QStringLiteral("dd.MM.yyyy"));
}

// A DATE gives midnight of that day. Other types parse text in the form dd.MM.yyyy hh:mm:ss.
QDateTime Query::timestamp(int index)
{
    const FieldInfo& f = fieldInfo(index);
    if (isNull(index))
        return QDateTime();
    const XSQLVAR& v = d_->out->sqlvar[index];
    if (f.type == SQL_TIMESTAMP) {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, v.sqldata, sizeof ts);
        return QDateTime(iscDate(ts.timestamp_date), iscTime(ts.timestamp_time));
    }
    if (f.type == SQL_TYPE_DATE)
        return QDateTime(date(index), QTime(0, 0));
    return QDateTime::fromString(text(index), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Integers of scale 0 become qint64 and scaled ones double. A text blob becomes a QString and any
// other blob a QByteArray; every remaining type becomes its text.
QVariant Query::value(int index)
{
    const FieldInfo& f = fieldInfo(index);
    if (isNull(index))
        return QVariant();
    switch (f.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return f.scale == 0 ? QVariant(integer(index)) : QVariant(number(index));
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return number(index);
    case SQL_TYPE_DATE:
        return date(index);
    case SQL_TIMESTAMP:
        return timestamp(index);
    case SQL_BLOB:
        return f.subtype == 1 ? QVariant(text(index)) : QVariant(bytes(index));
    default:
        return text(index);
    }
}

} // namespace kvp::db
