/*
 * Imports provider files from the work folder's imp directory into account rows (ls) and meter
 * rows (counters). run() takes a lock file, starts work() on a thread of its own and polls the
 * shared gauge to repaint progress and to pass on a stop request. work() reads the services that
 * have import rules, matches every file in imp against each service's two masks, and hands a file
 * claimed exactly once to importService or importMeters. An account file is built record by record
 * twice: a first pass checks the whole file before any write, and a second looks accounts up in
 * chunks, skips unchanged ones, batches updates through AccountWrites and creates accounts under a
 * savepoint. recordDone commits periodically, after flushing pending updates through Pace.flush,
 * and finishFile deletes, moves or keeps each file according to its outcome.
 */
#include "import/provider_import.h"
#include "db/database.h"
#include "db/query.h"
#include "import/address_lookup.h"
#include "import/address_recognition.h"
#include "import/client_lookup.h"
#include "import/error_line.h"
#include "import/held_query.h"
#include "import/provider_format.h"
#include "import/street_code_lookup.h"
#include "util/codepage.h"
#include "util/format_lists.h"
#include "util/log.h"
#include "util/money.h"
#include "util/progress.h"
#include "util/text.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMap>
#include <QSet>
#include <array>
#include <climits>
#include <iterator>
#include <future>

namespace kvp::import {

namespace {

// Target items of an account file's field map.
enum Item {
    // The values are the positions of items in RSI_FLD. The gaps are filled by arithmetic
    // elsewhere: 9..14 are meters 2..7 (Meter1 + i), 25 and 26 are meters 9 and 10 (Meter8 + i),
    // and 30..33 are EXP2..EXP5 (Exp1 + i). ItemCount is the size the map is resized to, so every
    // item up to AbnId can be read.
    Name = 0, Address = 1, NomAb = 2, BarCod = 3, Data = 4, TxtUsl = 5, SumUsl = 6, Phone = 7, Meter1 = 8,
    Stat = 15, Locality = 16, StreetType = 17, Street = 18, House = 19, Flat = 20, Surname = 21, FirstName = 22,
    Patronymic = 23, Meter8 = 24, BarcdNum = 27, StreetCode = 28, Exp1 = 29, Korp = 34, Bld = 35, ComType = 36,
    AbnId = 37, ItemCount = 38
};

// Longest texts the account row holds; longer keys reject the record, longer texts are cut.
constexpr int kNomAbMax = 50, kPhoneMax = 30, kBarcdNumMax = 50;

// Returns the run of digits at the start of the text: "12a3" gives "12", and "a1" or "" gives "".
// QChar::isDigit counts every Unicode decimal digit, not only ASCII ones.
QString leadingDigits(const QString& s)
{
    qsizetype n = 0;
    while (n < s.size() && s[n].isDigit())
        ++n;
    return s.left(n);
}

// A decimal text times ten to the power `scale`, the rest of the fraction dropped (not rounded).
std::optional<qint64> scaled_truncated(const QString& text, int scale)
{
    // The whole text must parse at this scale first, so malformed text is refused before any
    // cutting. The blanks and no-break spaces are removed so that the separator position matches
    // what is parsed.
    if (!util::decimal_scaled(text, scale))
        return std::nullopt;
    QString t = text.trimmed();
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    // The separator is the first '.' or, when there is none, the first ','.
    const qsizetype sep = [&] {
        const qsizetype a = t.indexOf(QLatin1Char('.'));
        return a >= 0 ? a : t.indexOf(QLatin1Char(','));
    }();
    // This keeps `scale` fraction digits after the separator. For example, "12.3456" at scale 2
    // becomes "12.34", which gives 1234. Text without a separator is parsed whole.
    if (sep >= 0)
        t = t.left(sep + 1 + scale);
    return util::decimal_scaled(t, scale);
}

// One account record as a file row yields it, ready to be stored. fioFull is the name as the file
// gives it, and fio is its normalized form. When the normalized name is only initials, it moves to
// `initials` and fio is left empty.
struct AccountRecord {
    qint64 line = 0;
    QString fio, fioFull, initials;
    QString address; // the whole address when the file gives one
    QString nomAb, phone, barcdNum;
    QString barCod, data, txtUsl, stat, comType, abnId, korp, bld;
    QString locality, streetType, street, house, flat, streetCode;
    std::array<QString, 5> exp;
    QString sum;                  // "1234.50"
    std::array<qint64, 10> pok{}; // scaled readings
};

// One meter reading row. day, night and max stay empty when their cell is empty. valFmt is the
// number of fraction digits given by the format cell, from 0 to 18.
struct MeterRecord {
    qint64 line = 0;
    QString nomAb, srvNm, cntNum, cntId, valDt;
    std::optional<qint64> day, night, max;
    int valFmt = 0;
};

// Returns the path itself when no file exists there. Otherwise it returns the first of path.1,
// path.2 and so on that is free, so a file moved earlier is never overwritten.
QString probeFree(const QString& path)
{
    if (!QFile::exists(path))
        return path;
    for (int i = 1;; ++i) {
        const QString p = path + QStringLiteral(".%1").arg(i);
        if (!QFile::exists(p))
            return p;
    }
}

// Records of an account file looked up in one statement, and accounts updated through one block.
constexpr int kLookupBatch = 50, kUpdateBatch = 10;

// The values an import writes into an account row, in this order: the columns and their types.
struct ValueColumn {
    // The column name is used in SELECT and UPDATE texts. The type declares the matching EXECUTE
    // BLOCK parameter.
    const char* name;
    const char* type;
};
// The order here must match bind_values and same_values, which walk the columns positionally.
// There are 23 columns: four texts and the sum, ten readings, STAT, five EXP fields, then
// FIO_FULL, COM_TYPE and ABN_ID.
constexpr ValueColumn kValueColumns[] = {
    {"BAR_COD", "VARCHAR(255)"}, {"DATA", "VARCHAR(50)"},   {"TXT_USL", "VARCHAR(500)"},  {"SUM_USL", "NUMERIC(18,2)"},
    {"POK_SCH1", "BIGINT"},      {"POK_SCH2", "BIGINT"},    {"POK_SCH3", "BIGINT"},       {"POK_SCH4", "BIGINT"},
    {"POK_SCH5", "BIGINT"},      {"POK_SCH6", "BIGINT"},    {"POK_SCH7", "BIGINT"},       {"POK_SCH8", "BIGINT"},
    {"POK_SCH9", "BIGINT"},      {"POK_SCH10", "BIGINT"},   {"STAT", "VARCHAR(100)"},     {"EXP1", "VARCHAR(255)"},
    {"EXP2", "VARCHAR(255)"},    {"EXP3", "VARCHAR(255)"},  {"EXP4", "VARCHAR(255)"},     {"EXP5", "VARCHAR(255)"},
    {"FIO_FULL", "VARCHAR(255)"}, {"COM_TYPE", "VARCHAR(1)"}, {"ABN_ID", "VARCHAR(50)"}};
// This evaluates to 23. Each account in a batched update uses kValueCount + 1 parameters, the
// extra one being its LS_ID.
constexpr int kValueCount = int(std::size(kValueColumns));

// Binds a record's values to parameters first .. first + kValueCount - 1.
void bind_values(Query& q, int first, const AccountRecord& r)
{
    // `first` is a local copy, so the caller must step its own index by kValueCount. The sum is
    // bound as its normalized text, such as "1234.50".
    q.bind(first++, r.barCod);
    q.bind(first++, r.data);
    q.bind(first++, r.txtUsl);
    q.bind(first++, r.sum);
    for (qint64 p : r.pok)
        q.bind(first++, p);
    q.bind(first++, r.stat);
    for (const QString& e : r.exp)
        q.bind(first++, e);
    q.bind(first++, r.fioFull);
    q.bind(first++, r.comType);
    q.bind(first++, r.abnId);
}

// Whether the fields first .. first + kValueCount - 1 of a row hold a record's values exactly (a NULL
// differs from every value the import writes).
bool same_values(Query& q, int first, const AccountRecord& r)
{
    // Each call takes the next field index, so the calls below must come in kValueColumns order.
    // Short-circuiting only skips fields once the result is already false.
    const auto text = [&](const QString& v) {
        const int i = first++;
        return !q.isNull(i) && q.text(i) == v;
    };
    if (!text(r.barCod) || !text(r.data) || !text(r.txtUsl))
        return false;
    const int sum = first++;
    // The stored amount is formatted the same way Money formats r.sum in build. "1234.5" in the
    // file and 1234.50 in the row therefore compare as equal.
    if (q.isNull(sum) || q.amount(sum).text(QLatin1Char('.')) != r.sum)
        return false;
    for (qint64 p : r.pok) {
        const int i = first++;
        if (q.isNull(i) || q.integer(i) != p)
            return false;
    }
    if (!text(r.stat))
        return false;
    for (const QString& e : r.exp)
        if (!text(e))
            return false;
    return text(r.fioFull) && text(r.comType) && text(r.abnId);
}

// The three parts are joined with the 0x1F unit separator. Trailing blanks are dropped so that a
// key built from database values and a key built from a file record agree: "123 " and "123" give
// the same key.
QString account_key(QString nomAb, QString phone, QString barcdNum)
{
    // the database compares texts without their trailing blanks
    for (QString* t : {&nomAb, &phone, &barcdNum})
        while (t->endsWith(QLatin1Char(' ')))
            t->chop(1);
    return nomAb + QChar(0x1F) + phone + QChar(0x1F) + barcdNum;
}

// What the lookup of a chunk found of a record's account.
struct Found {
    bool looked = false; // the chunk's lookup answered for the record (else it is looked up alone)
    QString lsId, fio;   // the account and its owner's name; no account: empty
    bool same = false;   // the account holds the record's values already
};

// The result columns are: 0 ls_id, 1 the owner's name, 2..4 the three key texts, and from 5 the
// kValueColumns values, which same_values reads starting at 5. The parameters are: 0 the service
// code and 1..kLookupBatch the account numbers.
QString lookup_sql()
{
    QString sql = QStringLiteral("select ls.ls_id, i.fio, ls.nom_ab, ls.phone_num, ls.barcd_num");
    for (const ValueColumn& c : kValueColumns)
        sql += QStringLiteral(", ls.") + QString::fromLatin1(c.name);
    sql += QStringLiteral(" from ls left join idntf i on i.clnt_id = ls.clnt_id where ls.kod_srv = ? and ls.nom_ab in (");
    for (int k = 0; k < kLookupBatch; ++k)
        sql += k ? QStringLiteral(", ?") : QStringLiteral("?");
    return sql + QLatin1Char(')');
}

// Looks up the accounts of a chunk's records by their numbers in one statement. A record without an
// account number, or every record when the statement fails, stays to be looked up alone.
void look_up(Query& q, const QString& kodSrv, const std::vector<AccountRecord>& chunk, const QHash<QString, int>& keys,
             std::vector<Found>& found)
{
    // n counts the records that have an account number. Their numbers fill parameters 1..n in
    // chunk order.
    int n = 0;
    q.bind(0, kodSrv);
    for (const AccountRecord& r : chunk)
        if (!r.nomAb.isEmpty())
            q.bind(1 + n++, r.nomAb);
    // With no account numbers, every Found keeps looked false, so each record is looked up alone.
    if (n == 0)
        return;
    // Unused placeholders get NULL, which an IN list matches to no row.
    for (int k = n; k < kLookupBatch; ++k)
        q.bindNull(1 + k);
    try {
        for (q.open(); !q.eof(); q.next()) {
            // A returned row whose phone or barcode number differs from every record in the chunk
            // has no key in `keys` and is ignored.
            const auto it = keys.constFind(account_key(q.text(2), q.text(3), q.text(4)));
            if (it == keys.constEnd())
                continue;
            Found& fd = found[size_t(*it)];
            fd.lsId = q.text(0);
            fd.fio = q.text(1);
            fd.same = same_values(q, 5, chunk[size_t(*it)]);
        }
        q.close();
    } catch (const std::exception&) {
        q.close();
        // After a failed statement, every record is treated as not looked up, so each one falls
        // back to the single lookup.
        found.assign(found.size(), Found{});
        return;
    }
    // This is set only after a successful statement. A record with a number but no matching row
    // ends up with looked true and an empty lsId, so it goes straight to creation without a second
    // lookup.
    for (size_t c = 0; c < chunk.size(); ++c)
        found[c].looked = !chunk[c].nomAb.isEmpty();
}

// The updates of accounts already stored, gathered and sent in batches. A batch the database refuses is
// sent again record by record; a record refused then is taken back from the stored ones and reported.
class AccountWrites {
public:
    // updateOne_ is a single UPDATE with 23 value parameters followed by ls_id. updateAll_ is one
    // EXECUTE BLOCK with kUpdateBatch × 24 = 240 input variables named P<row>_<column>; the last
    // column of each row is the VARCHAR(16) LS_ID.
    AccountWrites(Transaction& tr, Log& log, ImportedFile& f, QStringList& report)
        : log_(log), f_(f), report_(report), updateAll_(tr), updateOne_(tr)
    {
        QStringList set, header, body;
        for (const ValueColumn& c : kValueColumns)
            set << QString::fromLatin1(c.name) + QStringLiteral(" = ?");
        updateOne_.setSql(QStringLiteral("update ls set ") + set.join(QStringLiteral(", ")) + QStringLiteral(" where ls_id = ?"));
        for (int r = 0; r < kUpdateBatch; ++r) {
            QStringList assign;
            // When c reaches kValueCount, the row's 23 assignments are complete, and its UPDATE
            // statement is appended to the block body.
            for (int c = 0; c <= kValueCount; ++c) {
                // quoted: passed over as a name, not a parameter
                const QString var = QStringLiteral("\"P%1_%2\"").arg(r).arg(c);
                header << var + QLatin1Char(' ') +
                              (c < kValueCount ? QString::fromLatin1(kValueColumns[c].type) : QStringLiteral("VARCHAR(16)")) +
                              QStringLiteral(" = ?");
                if (c < kValueCount)
                    assign << QString::fromLatin1(kValueColumns[c].name) + QStringLiteral(" = :") + var;
                else
                    body << QStringLiteral("update ls set ") + assign.join(QStringLiteral(", ")) +
                                QStringLiteral(" where ls_id = :") + var + QLatin1Char(';');
            }
        }
        updateAll_.setSql(QStringLiteral("execute block (") + header.join(QStringLiteral(", ")) + QStringLiteral(") as begin ") +
                          body.join(QLatin1Char(' ')) + QStringLiteral(" end"));
    }

    // Queues the account. The batch is sent as soon as kUpdateBatch accounts are waiting, and
    // flush() sends a partial batch.
    void update(const QString& lsId, const AccountRecord& r)
    {
        updates_.push_back({lsId, r.line, r});
        if (updates_.size() == size_t(kUpdateBatch))
            flushUpdates();
    }
    void flush() { flushUpdates(); }

private:
    struct Pending {
        QString lsId;
        qint64 line;
        AccountRecord r;
    };

    void flushUpdates()
    {
        if (updates_.empty())
            return;
        try {
            // the rest of a block updates no account (LS_ID NULL)
            int k = 0;
            // Each pending account takes the next group of 24 parameters: its values first, then
            // its LS_ID.
            for (const Pending& p : updates_) {
                bind_values(updateAll_, k, p.r);
                updateAll_.bind(k + kValueCount, p.lsId);
                k += kValueCount + 1;
            }
            // This fills every group left unused when fewer than kUpdateBatch accounts are
            // pending.
            for (; k < kUpdateBatch * (kValueCount + 1); ++k)
                updateAll_.bindNull(k);
            updateAll_.execute();
        } catch (const std::exception&) {
            // The record-by-record retry lets one() name the refused line. The records it accepts
            // are written by their own UPDATE.
            for (const Pending& p : updates_)
                one([&] {
                    bind_values(updateOne_, 0, p.r);
                    updateOne_.bind(kValueCount, p.lsId);
                    updateOne_.execute();
                }, p.line);
        }
        // The queue is cleared on both paths, so a record refused in the retry is not sent again.
        updates_.clear();
    }

    template <typename Write>
    void one(Write write, qint64 line)
    {
        try {
            write();
        } catch (const std::exception& e) {
            const QString text = error_line(e);
            log_.writelog(text);
            --f_.stored;
            ++f_.rejected;
            report_ << QStringLiteral("строка %1: %2").arg(line).arg(text);
        }
    }

    // These refer to the file being imported and to its report, and they must outlive this object.
    // In importService they do, because all three live in the same call.
    Log& log_;
    ImportedFile& f_;
    QStringList& report_;
    Query updateAll_, updateOne_;
    std::vector<Pending> updates_;
};

} // namespace

// A refused file reports only its first note, which is the reason that refuse and the problem
// branches prepend. The other outcomes list the counts, adding the optional ones only when they
// are nonzero.
QString ImportedFile::summary() const
{
    QString s = QStringLiteral("Файл %1: ").arg(file);
    switch (outcome) {
    case Outcome::Refused:
        return s + QStringLiteral("не импортирован, ") + notes.value(0);
    case Outcome::Interrupted:
        s += QStringLiteral("импорт прерван, ");
        break;
    default:
        break;
    }
    s += QStringLiteral("записей %1, сохранено %2").arg(records).arg(stored);
    if (created)
        s += QStringLiteral(", новых счетов %1").arg(created);
    if (skipped)
        s += QStringLiteral(", пропущено (счет не найден) %1").arg(skipped);
    if (padded)
        s += QStringLiteral(", номеров счетов дополнено нулями %1").arg(padded);
    if (rejected)
        s += QStringLiteral(", отклонено %1").arg(rejected);
    if (outcome == Outcome::Rejected)
        s += QStringLiteral("; файл перенесен в imp/rejected");
    else if (outcome == Outcome::Imported)
        s += QStringLiteral("; файл удален");
    return s;
}

int ProviderImportResult::exitCode() const
{
    // A run that found the lock taken returns 3. An interruption, any file not imported, or any
    // error returns 1, and only a clean run returns 0.
    if (busy)
        return 3;
    if (interrupted)
        return 1;
    for (const ImportedFile& f : files)
        if (f.outcome != ImportedFile::Outcome::Imported)
            return 1;
    return errors.isEmpty() ? 0 : 1;
}

// One service with its import rule (rsi) columns. decimals[i] is -1 when CNTR<i+1> in FLDNM is not
// an integer, and importService refuses the service's account files because of it.
struct ProviderImport::Service {
    QString kod, name;
    int lsLenMin = 0;
    QString fmt, fn, fld, prm, fmt2, fn2, fld2;
    std::array<int, 10> decimals{};
};

// When a storing loop repaints, asks whether to stop, and commits.
struct ProviderImport::Pace {
    // sinceLast counts the records since the last commit. handled counts the records of this file
    // done so far, and keepGoing copies it to the gauge.
    QElapsedTimer sinceCommit, sinceRepaint;
    qint64 sinceLast = 0, handled = 0;
    std::function<void()> flush; // writes what is pending before a commit
    Pace()
    {
        sinceCommit.start();
        sinceRepaint.start();
    }
};

// All state of one run. Only the worker thread touches it. The lookups and held queries are
// created once per run, and only when some file was found.
struct ProviderImport::Run {
    ProviderImportSettings settings;
    ProviderImportResult result;
    QString impDir;
    AddressRules rules;
    LocalityDirectory localities;
    std::unique_ptr<AddressRecognizer> recognizer;
    std::unique_ptr<StreetCodeLookup> streets;
    std::unique_ptr<AddressLookup> addresses;
    std::unique_ptr<ClientLookup> clients;
    // Each HeldQuery keeps one statement on the entry connection for the whole run.
    std::unique_ptr<HeldQuery> findAccount, lookupAccounts, upsertAccount, findMeterAccount, deleteMeters, upsertMeter,
        savepoint, release, rollbackTo;
    // street codes found so far in this run: a file names the same streets again and again
    QHash<QString, QString> streetCodes;
    bool stopped = false;
};

ProviderImport::ProviderImport(Database& db, Log& log, Progress& progress) : db_(db), log_(log), progress_(progress)
{
}

namespace {

// Files of `impDir` a mask finds; the mask stays inside the folder.
QStringList maskFiles(const QString& impDir, QString mask, QString* error)
{
    // Backslashes become slashes so that both separators work. A mask that is absolute, starts
    // with a slash or has a ".." component sets *error and finds nothing. An empty mask finds
    // nothing without an error.
    mask.replace(QLatin1Char('\\'), QLatin1Char('/'));
    mask = mask.trimmed();
    if (mask.isEmpty())
        return {};
    if (QDir::isAbsolutePath(mask) || mask.startsWith(QLatin1Char('/')) ||
        mask.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        *error = QStringLiteral("маска файлов \"%1\" указывает за пределы папки imp").arg(mask);
        return {};
    }
    // "sub/a*.dbf" lists the files of imp/sub that match "a*.dbf", sorted by name. A mask without
    // a slash lists imp itself.
    const qsizetype slash = mask.lastIndexOf(QLatin1Char('/'));
    const QString sub = slash >= 0 ? mask.left(slash) : QString();
    const QString pattern = slash >= 0 ? mask.mid(slash + 1) : mask;
    QDir dir(sub.isEmpty() ? impDir : QDir(impDir).filePath(sub));
    QStringList out;
    for (const QString& name : dir.entryList(QStringList{pattern}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

} // namespace

ProviderImportResult ProviderImport::run(const ProviderImportSettings& settings)
{
    Run run;
    run.settings = settings;
    run.impDir = QDir(settings.workFolder).filePath(QStringLiteral("imp"));
    ProviderImportResult& res = run.result;

    // A stale time of 0 means Qt never treats the lock as stale, and tryLock(0) does not wait. A
    // second run started while one is active therefore returns at once as busy.
    QLockFile lock(QDir(settings.workFolder).filePath(QStringLiteral("import.lock")));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        res.busy = true;
        res.errors << busyText();
        // A busy run touches no file and reports only busyText().
        return std::move(run.result);
    }

    // the files are read and stored on a thread of their own while this one keeps the gauge moving and
    // the window painted (a statement or a commit under forced writes may take seconds) and asks whether
    // to stop; the run's objects are used by that thread alone
    stop_ = false;
    {
        // A maximum of -1 means nothing is shown yet. The loop below starts the gauge only after
        // work() calls show() for a file.
        std::lock_guard<std::mutex> g(gauge_.mutex);
        gauge_.maximum = -1;
        gauge_.value = 0;
        gauge_.text.clear();
    }
    // work() captures `run` by reference. `run` outlives the thread because done.get() is reached
    // before it goes out of scope.
    std::future<void> done = std::async(std::launch::async, [&] { work(run); });
    qint64 shownMaximum = -1;
    QString shownText;
    bool asked = false;
    do {
        qint64 maximum, value;
        QString text;
        {
            std::lock_guard<std::mutex> g(gauge_.mutex);
            maximum = gauge_.maximum;
            value = gauge_.value;
            text = gauge_.text;
        }
        // The gauge is restarted only when the maximum or the text changes, that is, for each new
        // file. Otherwise it is only stepped.
        if (maximum >= 0 && (maximum != shownMaximum || text != shownText)) {
            progress_.start(int(qMin<qint64>(maximum, INT_MAX)), text);
            shownMaximum = maximum;
            shownText = text;
        }
        if (maximum >= 0)
            progress_.step(int(qMin<qint64>(value, INT_MAX)), text);
        // shouldStop is asked until it answers yes once. From then on stop_ tells the worker,
        // through keepGoing, to stop.
        if (!asked && shouldStop && shouldStop()) {
            asked = true;
            stop_ = true;
        }
    } while (done.wait_for(std::chrono::milliseconds(kRepaintMs)) != std::future_status::ready);
    progress_.finish();
    // get() rethrows any exception that work() let escape.
    done.get();
    return std::move(run.result);
}

void ProviderImport::show(qint64 maximum, const QString& text, qint64 value)
{
    // The three fields are set under one lock so that run() never reads a maximum from one file
    // with the text of another.
    std::lock_guard<std::mutex> g(gauge_.mutex);
    gauge_.maximum = maximum;
    gauge_.text = text;
    gauge_.value = value;
}

void ProviderImport::work(Run& run)
{
    const ProviderImportSettings& settings = run.settings;
    ProviderImportResult& res = run.result;
    try {
        // services with an import format, in the order the database returns them
        std::vector<Service> services;
        {
            // Services come joined with their import rule. The left join to FLDNM keeps a service
            // without a meter-decimals row.
            Query q(db_.main(), QStringLiteral(
                                    "select s.kod_srv, s.prim, s.lslenmin, r.rsi_fmt, r.rsi_fn, r.rsi_fld, r.rsi_prm,"
                                    " r.rsi_fmt2, r.rsi_fn2, r.rsi_fld2, f.cntr1, f.cntr2, f.cntr3, f.cntr4, f.cntr5,"
                                    " f.cntr6, f.cntr7, f.cntr8, f.cntr9, f.cntr10"
                                    " from service s join rsi r on r.rsi_id = s.rsi_id"
                                    " left join fldnm f on f.kod_srv = s.kod_srv where s.rsi_id is not null"));
            for (q.open(); !q.eof(); q.next()) {
                Service s;
                s.kod = q.text(0);
                // The service filter is applied here as rows are read, not in the statement.
                if (!settings.onlyService.isEmpty() && s.kod != settings.onlyService)
                    continue;
                s.name = q.text(1);
                // A NULL LSLENMIN becomes 0, which turns off zero padding of account numbers.
                s.lsLenMin = q.isNull(2) ? 0 : int(q.integer(2));
                s.fmt = q.text(3);
                s.fn = q.text(4);
                s.fld = q.text(5);
                s.prm = q.text(6);
                s.fmt2 = q.text(7);
                s.fn2 = q.text(8);
                s.fld2 = q.text(9);
                for (int i = 0; i < 10; ++i) {
                    const std::optional<int> d = util::meter_decimals(q.text(10 + i));
                    s.decimals[i] = d.value_or(-1);
                }
                services.push_back(s);
            }
            q.close();
            // This ends the read transaction on the main connection.
            db_.main().commit();
        }
        // A filter naming a service without a rule is an error, and no file is read.
        if (!settings.onlyService.isEmpty() && services.empty()) {
            res.errors << QStringLiteral("У услуги %1 нет правила импорта.").arg(settings.onlyService);
            return;
        }

        // every file a mask finds, and who claims it
        struct Claim {
            const Service* service;
            bool meters;
        };
        // claims holds every claimant of each absolute path. order keeps each path once, with its
        // first claim, in service order and with the account mask before the meter mask.
        QMap<QString, std::vector<Claim>> claims;
        std::vector<std::pair<QString, Claim>> order;
        for (const Service& s : services) {
            for (bool meters : {false, true}) {
                const QString mask = meters ? s.fn2 : s.fn;
                QString error;
                const QStringList files = maskFiles(run.impDir, mask, &error);
                if (!error.isEmpty()) {
                    res.errors << QStringLiteral("Услуга %1 (%2): %3.").arg(s.kod, s.name, error);
                    continue;
                }
                for (const QString& f : files) {
                    const QString key = QFileInfo(f).absoluteFilePath();
                    // operator[] creates the empty list on first touch, so this tells whether the
                    // path is new.
                    if (claims[key].empty())
                        order.push_back({key, Claim{&s, meters}});
                    claims[key].push_back(Claim{&s, meters});
                }
            }
        }
        // Mask errors are added to the protocol as well.
        for (const QString& e : res.errors)
            res.protocol << e;

        const bool any = !order.empty();
        if (any) {
            // The address rules and directories are loaded only when there is something to import,
            // and main is committed afterwards.
            run.rules = AddressRules::load(db_.main(), settings.defokato);
            run.localities = LocalityDirectory::load(db_.main());
            db_.main().commit();
            run.recognizer = std::make_unique<AddressRecognizer>(settings.defokato, run.rules, run.localities);
            run.streets = std::make_unique<StreetCodeLookup>(db_.entry(), settings.defokato);
            run.addresses = std::make_unique<AddressLookup>(db_, log_, CommitPolicy::never());
            run.clients = std::make_unique<ClientLookup>(db_, log_, CommitPolicy::never());
            for (auto* h : {&run.findAccount, &run.lookupAccounts, &run.upsertAccount, &run.findMeterAccount,
                            &run.deleteMeters, &run.upsertMeter, &run.savepoint, &run.release, &run.rollbackTo})
                *h = std::make_unique<HeldQuery>(db_.entry());
        }

        for (const auto& [path, claim] : order) {
            // After a stop, the remaining files are neither touched nor listed in the result.
            if (run.stopped)
                break;
            const auto& all = claims[path];
            const QString shown = QDir(run.impDir).relativeFilePath(path);
            // A path claimed twice is refused and left in imp. Two claims can come from two
            // services or from one service whose two masks both find the file. Removing duplicate
            // names leaves one entry per service.
            if (all.size() > 1) {
                QStringList names;
                for (const Claim& c : all)
                    names << QStringLiteral("%1 (%2)").arg(c.service->kod, c.service->name);
                names.removeDuplicates();
                names.sort();
                ImportedFile f;
                f.file = shown;
                f.service = claim.service->kod;
                f.outcome = ImportedFile::Outcome::Refused;
                f.notes << QStringLiteral("файл подходит под маски нескольких услуг: %1").arg(names.join(QStringLiteral(", ")));
                res.errors << f.summary();
                res.files.push_back(f);
                continue;
            }
            if (claim.meters)
                importMeters(run, *claim.service, path);
            else
                importService(run, *claim.service, path);
        }
        // The closing summaries cover every file that was handled, including the refused ones.
        if (order.empty())
            res.protocol << QStringLiteral("Файлов для импорта в папке imp нет.");
        else
            for (const ImportedFile& f : res.files)
                res.protocol << QStringLiteral("Итог. ") + f.summary();
    } catch (const std::exception& e) {
        // the database failed outside a record (lost connection, a schema without the import's tables):
        // what was committed stays, the file being read stays where it is
        try {
            // This rollback discards what the current file had not yet committed. Its own failure
            // is ignored, so that the original error is the one reported.
            db_.entry().rollback();
        } catch (const std::exception&) {
        }
        const QString line = QStringLiteral("Импорт остановлен: ") + error_line(e);
        log_.writelog(line);
        res.errors << line;
        res.protocol << line;
    }
}

// An imported file is deleted, and a failed delete turns it into Rejected but leaves it in place.
// A rejected file is moved to imp/rejected with its report beside it. Refused and interrupted
// files stay where they are. Every summary is logged, and every summary other than Imported goes
// to the errors.
void ProviderImport::finishFile(Run& run, ImportedFile& f, const QString& path, const QStringList& report)
{
    ProviderImportResult& res = run.result;
    if (f.outcome == ImportedFile::Outcome::Imported) {
        if (!QFile::remove(path)) {
            f.outcome = ImportedFile::Outcome::Rejected;
            f.notes << QStringLiteral("файл не удалось удалить");
        }
    } else if (f.outcome == ImportedFile::Outcome::Rejected) {
        const QString folder = QDir(run.impDir).filePath(QStringLiteral("rejected"));
        QDir().mkpath(folder);
        // If imp/rejected/a.dbf exists, the file becomes a.dbf.1, and its report becomes
        // a.dbf.1.txt.
        const QString target = probeFree(QDir(folder).filePath(QFileInfo(path).fileName()));
        const bool moved = QFile::rename(path, target);
        // The report is written in CP1251 with CRLF line ends. It is written even when the move
        // failed.
        QFile out(target + QStringLiteral(".txt"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(util::cp1251::encode(report.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        if (!moved)
            f.notes << QStringLiteral("файл не удалось перенести в imp/rejected");
    }
    log_.writelog(f.summary());
    if (f.outcome != ImportedFile::Outcome::Imported)
        res.errors << f.summary();
    res.files.push_back(f);
}

bool ProviderImport::keepGoing(Run& run, Pace& pace)
{
    // The gauge value is refreshed at most every half repaint interval, so run() always finds a
    // recent count.
    if (pace.sinceRepaint.elapsed() >= kRepaintMs / 2) {
        std::lock_guard<std::mutex> g(gauge_.mutex);
        gauge_.value = pace.handled;
        pace.sinceRepaint.restart();
    }
    // The stop is latched into run.stopped, which ends the current file's loop and keeps work()
    // from starting another file.
    if (stop_)
        run.stopped = true;
    return !run.stopped;
}

void ProviderImport::recordDone(Pace& pace, const QString& file)
{
    ++pace.handled;
    // A commit happens after kCommitRecords records or after kCommitMs, whichever comes first.
    // pace.flush runs first, so that queued updates are part of the same commit.
    if (++pace.sinceLast >= kCommitRecords || pace.sinceCommit.elapsed() >= kCommitMs) {
        if (pace.flush)
            pace.flush();
        db_.entry().commit();
        pace.sinceLast = 0;
        pace.sinceCommit.restart();
    }
    // The optional hook is told the file and its count after each record, whether stored or
    // rejected.
    if (afterRecord)
        afterRecord(file, pace.handled);
}

void ProviderImport::importService(Run& run, const Service& s, const QString& path)
{
    ImportedFile f;
    f.file = QDir(run.impDir).relativeFilePath(path);
    f.service = s.kod;
    const QString fileName = QFileInfo(path).fileName();
    // The reason is prepended so that summary() shows it as notes.value(0). The empty report and
    // the Refused outcome mean finishFile leaves the file where it is.
    auto refuse = [&](const QString& why) {
        f.outcome = ImportedFile::Outcome::Refused;
        f.notes.prepend(why);
        log_.writelog(QStringLiteral("Файл ") + path + QStringLiteral(" не импортирован: ") + why);
        finishFile(run, f, path, {});
    };

    // the format, the maps, the file: everything is checked before the first write
    std::vector<FieldItem> map, prm;
    ProviderFormatCode code;
    ProviderTable table;
    try {
        // Any format kind is accepted here, because metersFile is false.
        code = ProviderFormatCode::parse(s.fmt);
        // RSI_FLD needs at least 24 items counted from 0, and only the Address item may join
        // pieces with "|". RSI_PRM may be empty, and its numbers count from 1.
        map = parse_field_map(s.fld, 24, 0, QStringLiteral("карта полей RSI_FLD"), {Address});
        prm = parse_field_map(s.prm, 0, 1, QStringLiteral("штрихкод RSI_PRM"));
        // A -1 from work() marks a CNTR value that is not an integer.
        for (int i = 0; i < 10; ++i)
            if (s.decimals[i] < 0)
                throw FormatError(QStringLiteral("число знаков показания CNTR%1 в FLDNM не является целым числом").arg(i + 1));
        if (code.kind != QLatin1Char('d'))
            log_.writelog(QStringLiteral("Конвертация файла ") + fileName);
        int keyColumn = 0;
        // A spreadsheet row counts as a record according to the account number's column, when that
        // item is a single field. Otherwise column 0 is used.
        if (map.size() > NomAb && map[NomAb].singleField() >= 0)
            keyColumn = map[NomAb].singleField();
        table = read_provider_table(path, code, keyColumn);
    } catch (const FormatError& e) {
        refuse(e.text());
        return;
    } catch (const ReadError& e) {
        refuse(e.text());
        return;
    }
    // Items beyond the given map become absent, so v() returns an empty text for them.
    map.resize(ItemCount);
    // An absent item has maxField -1 and always passes. The check applies only to a non-empty
    // table, whose field count holds for every record, so the message names the first record.
    for (int i = 0; i < ItemCount; ++i)
        if (map[i].maxField() >= table.fieldCount && !table.empty()) {
            refuse(QStringLiteral("строка %1: поле %2 (элемент %3 карты полей) за пределами строки, полей в ней %4")
                       .arg(table.number(0))
                       .arg(map[i].maxField())
                       .arg(i)
                       .arg(table.fieldCount));
            return;
        }
    // The field is shown plus one, matching RSI_PRM, which counts from 1.
    for (const FieldItem& p : prm)
        if (p.maxField() >= table.fieldCount && !table.empty()) {
            refuse(QStringLiteral("поле %1 штрихкода (RSI_PRM) за пределами строки, полей в ней %2")
                       .arg(p.maxField() + 1)
                       .arg(table.fieldCount));
            return;
        }

    // This is true only for the spreadsheet kinds, and only when the file's first eight bytes
    // equal this fixed signature. Zero padding of account numbers happens only then.
    const bool xls = code.spreadsheet() && [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.read(8).startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
    }();

    // A record of the file as the rows store it; `noting`: count the padded keys and note the cut texts
    // (the first pass over the file, which checks it; the second, which stores, builds the same records).
    QStringList problems, corrections;
    bool noting = true;
    // The text is cut to the column's width. The cut is noted only in the first pass, so the
    // second pass adds no duplicate notes.
    auto cut = [&](QString& v, int width, qint64 line, const char* what) {
        if (v.size() > width) {
            v.truncate(width);
            if (noting)
                corrections << QStringLiteral("строка %1: %2 длиннее %3 символов, обрезано").arg(line).arg(QString::fromUtf8(what)).arg(width);
        }
    };
    // Returns the record's problems, and fills r in either case. When there are problems, it
    // returns before any cutting. Because one problem refuses the whole file, cut notes come only
    // from files that will be stored.
    auto build = [&](const Row& row, AccountRecord& r) -> QStringList {
        const QStringList& fl = row.cells;
        // An absent item yields an empty text. `trim` trims each field inside a joined item.
        auto v = [&](int item, bool trim = false) { return map[item].present() ? map[item].value(fl, trim) : QString(); };
        r.line = row.number;
        r.nomAb = v(NomAb).trimmed();
        // With LSLENMIN 8, "12345" becomes "00012345". "12-34" is not padded because it is not all
        // digits, and an empty number stays empty.
        if (xls && s.lsLenMin > 0 && !r.nomAb.isEmpty() && r.nomAb.size() < s.lsLenMin &&
            leadingDigits(r.nomAb) == r.nomAb) {
            r.nomAb = r.nomAb.rightJustified(s.lsLenMin, QLatin1Char('0'));
            if (noting)
                ++f.padded;
        }
        r.phone = v(Phone).trimmed();
        // Only the leading digits are kept: "00123/4" becomes "00123".
        r.barcdNum = leadingDigits(v(BarcdNum).trimmed());
        QStringList bad;
        if (r.nomAb.size() > kNomAbMax)
            bad << QStringLiteral("номер счета длиннее %1 символов").arg(kNomAbMax);
        if (r.phone.size() > kPhoneMax)
            bad << QStringLiteral("номер телефона длиннее %1 символов").arg(kPhoneMax);
        if (r.barcdNum.size() > kBarcdNumMax)
            bad << QStringLiteral("номер штрихкода длиннее %1 символов").arg(kBarcdNumMax);
        r.barCod = v(BarCod);
        // When the map gives no barcode, it is the RSI_PRM items' values concatenated with nothing
        // between them.
        if (r.barCod.isEmpty() && !prm.empty()) {
            for (const FieldItem& p : prm)
                r.barCod += p.value(fl);
        }
        r.data = v(Data);
        r.txtUsl = v(TxtUsl);
        QString sum = v(SumUsl);
        // "1 234,5" becomes "1234.5" before parsing. An empty sum counts as 0 rather than as a
        // problem.
        sum.replace(QLatin1Char(','), QLatin1Char('.'));
        sum.remove(QLatin1Char(' '));
        sum.remove(QChar(0x00A0));
        if (sum.isEmpty())
            sum = QStringLiteral("0");
        if (const auto m = util::Money::parse(sum))
            r.sum = m->text(QLatin1Char('.'));
        else
            bad << QStringLiteral("сумма \"%1\" не является числом").arg(v(SumUsl));
        for (int i = 0; i < 10; ++i) {
            // i 0..6 maps to items 8..14, and i 7..9 maps to items 24..26.
            const int item = i < 7 ? Meter1 + i : Meter8 + (i - 7);
            const QString text = v(item).trimmed();
            if (text.isEmpty()) {
                r.pok[i] = 0;
            } else if (s.decimals[i] == 0) {
                r.pok[i] = leadingDigits(text).isEmpty() ? 0 : leadingDigits(text).toLongLong();
            } else if (const auto p = util::decimal_scaled(text, s.decimals[i])) {
                r.pok[i] = *p;
            } else {
                bad << QStringLiteral("показание %1 \"%2\" не является числом").arg(i + 1).arg(text);
            }
        }
        r.stat = v(Stat);
        r.locality = v(Locality);
        r.streetType = v(StreetType);
        r.street = v(Street);
        r.house = v(House);
        r.flat = v(Flat);
        r.streetCode = leadingDigits(v(StreetCode).trimmed());
        for (int i = 0; i < 5; ++i)
            r.exp[i] = v(Exp1 + i);
        r.korp = v(Korp);
        r.bld = v(Bld);
        r.comType = v(ComType);
        r.abnId = v(AbnId);
        // The whole address joins its fields trimmed. When it is empty, the address is built later
        // from the separate parts.
        r.address = v(Address, true).trimmed();
        QString name = v(Name).trimmed();
        // The three name parts are used only when the Name item gives nothing.
        if (name.isEmpty())
            name = QStringList{v(Surname, true), v(FirstName, true), v(Patronymic, true)}.join(QLatin1Char(' ')).trimmed();
        r.fioFull = name;
        r.fio = util::normalize_name(name);
        if (AddressLookup::isInitials(r.fio)) {
            r.initials = r.fio;
            r.fio.clear();
        }
        if (!bad.isEmpty())
            return bad;
        cut(r.barCod, 255, r.line, "штрихкод");
        cut(r.data, 50, r.line, "DATA");
        cut(r.txtUsl, 500, r.line, "текст услуги");
        cut(r.stat, 100, r.line, "STAT");
        for (QString& e : r.exp)
            cut(e, 255, r.line, "EXP");
        cut(r.fioFull, 255, r.line, "ФИО");
        cut(r.fio, 255, r.line, "ФИО");
        cut(r.comType, 1, r.line, "COM_TYPE");
        cut(r.abnId, 50, r.line, "ABN_ID");
        cut(r.address, 500, r.line, "адрес");
        return bad;
    };
    // The first pass builds every record and collects every problem, not just the first.
    for (size_t i = 0; i < table.size(); ++i) {
        AccountRecord r;
        const QStringList bad = build(table.row(i), r);
        if (!bad.isEmpty())
            problems << QStringLiteral("строка %1: %2").arg(table.number(i)).arg(bad.join(QStringLiteral("; ")));
    }
    // From here on build notes nothing, because the storing pass builds the same records again.
    noting = false;
    f.records = qint64(table.size());
    // Any problem refuses the whole file before anything is written. The file stays in imp, and
    // every problem line goes to the log and to the errors.
    if (!problems.isEmpty()) {
        f.outcome = ImportedFile::Outcome::Refused;
        f.notes = problems;
        const QString why = QStringLiteral("ошибки в %1 строках, первая: %2").arg(problems.size()).arg(problems.first());
        f.notes.prepend(why);
        log_.writelog(QStringLiteral("Файл ") + path + QStringLiteral(" не импортирован: ") + why);
        for (const QString& p : problems)
            log_.writelog(fileName + QStringLiteral(", ") + p);
        ProviderImportResult& res = run.result;
        res.errors << f.summary();
        for (const QString& p : problems)
            res.errors << fileName + QStringLiteral(", ") + p;
        res.files.push_back(f);
        return;
    }
    for (const QString& c : corrections)
        log_.writelog(fileName + QStringLiteral(", ") + c);
    f.notes << corrections;

    // storing
    log_.writelog(QStringLiteral("Импорт файла ") + QDir::toNativeSeparators(QFileInfo(path).absolutePath()) +
                  QLatin1Char('/') + fileName);
    run.result.protocol << QStringLiteral("Импорт файла %1 (услуга %2 %3), записей %4")
                               .arg(f.file, s.kod, s.name)
                               .arg(table.size());
    // The gauge counts this file's records, from 0 to the table size.
    show(qint64(table.size()), fileName, 0);
    QStringList report;
    Pace pace;
    // This is the single lookup, with an exact match on all four key columns, for records the
    // chunk lookup did not answer.
    static const QString kFind = QStringLiteral(
        "select ls.ls_id, i.fio from ls left join idntf i on i.clnt_id = ls.clnt_id where ls.kod_srv = :kod_srv"
        " and ls.nom_ab = :nom_ab and ls.phone_num = :phone_num and ls.barcd_num = :barcd_num");
    // This is used only when no account is found, or when the owner's name has changed. In the
    // second case the row with the same key is updated with the new client and address instead of
    // a new row being inserted.
    static const QString kUpsert = QStringLiteral(
        "update or insert into ls (kod_srv, nom_ab, phone_num, barcd_num, bar_cod, data, txt_usl, sum_usl,"
        " pok_sch1, pok_sch2, pok_sch3, pok_sch4, pok_sch5, pok_sch6, pok_sch7, pok_sch8, pok_sch9, pok_sch10,"
        " stat, exp1, exp2, exp3, exp4, exp5, fio_full, com_type, abn_id, clnt_id, adr_id, adr_src)"
        " values (:kod_srv, :nom_ab, :phone_num, :barcd_num, :bar_cod, :data, :txt_usl, :sum_usl, :p1, :p2, :p3,"
        " :p4, :p5, :p6, :p7, :p8, :p9, :p10, :stat, :exp1, :exp2, :exp3, :exp4, :exp5, :fio_full, :com_type,"
        " :abn_id, :clnt_id, :adr_id, :adr_src) matching (kod_srv, nom_ab, phone_num, barcd_num)");
    auto bindValues = [](Query& q, const AccountRecord& r) {
        q.setParam(QStringLiteral("bar_cod"), r.barCod);
        q.setParam(QStringLiteral("data"), r.data);
        q.setParam(QStringLiteral("txt_usl"), r.txtUsl);
        q.setParam(QStringLiteral("sum_usl"), r.sum);
        for (int i = 0; i < 10; ++i)
            q.setParam(QStringLiteral("p%1").arg(i + 1), r.pok[i]);
        q.setParam(QStringLiteral("stat"), r.stat);
        for (int i = 0; i < 5; ++i)
            q.setParam(QStringLiteral("exp%1").arg(i + 1), r.exp[i]);
        q.setParam(QStringLiteral("fio_full"), r.fioFull);
        q.setParam(QStringLiteral("com_type"), r.comType);
        q.setParam(QStringLiteral("abn_id"), r.abnId);
    };

    // Accounts already stored are looked up a chunk of records at a time and written only where the file
    // changes them: a changed account is updated (kUpdateBatch of them through one EXECUTE BLOCK), an
    // unchanged one is left as it is (its RS_IMP_ID keeps the time its data last changed). Everything
    // pending is written before each commit and at the end of each chunk; a batch the database refuses is
    // written again record by record, so the refused record is named.
    AccountWrites writes(db_.entry(), log_, f, report);
    // recordDone calls this before each commit, so updates still queued are committed too.
    pace.flush = [&] { writes.flush(); };
    std::vector<AccountRecord> chunk;
    std::vector<Found> found;
    QHash<QString, int> keys;
    size_t next = 0;
    while (next < table.size() && !run.stopped) {
        // a chunk of records with distinct keys (a key repeated within the file is looked up again after
        // its first record was written)
        chunk.clear();
        keys.clear();
        // A chunk ends at kLookupBatch records or at the first repeated key. The repeated record
        // starts the next chunk, which is looked up after this chunk's writes are flushed.
        while (next < table.size() && chunk.size() < size_t(kLookupBatch)) {
            AccountRecord r;
            // The problems are ignored because the first pass found none.
            build(table.row(next), r);
            const QString key = account_key(r.nomAb, r.phone, r.barcdNum);
            if (keys.contains(key))
                break;
            keys.insert(key, int(chunk.size()));
            chunk.push_back(std::move(r));
            ++next;
        }
        found.assign(chunk.size(), Found{});
        // The SQL text is built once and kept for every chunk and file.
        static const QString kLookup = lookup_sql();
        look_up(run.lookupAccounts->use(kLookup), s.kod, chunk, keys, found);
        for (size_t c = 0; c < chunk.size(); ++c) {
            const AccountRecord& r = chunk[c];
            // On a stop, the chunk's remaining records are skipped. The outer loop then ends,
            // because run.stopped is set.
            if (!keepGoing(run, pace))
                break;
            // stage is non-empty only between the savepoint and its release. That span is the only
            // one in which the rollback below applies.
            QString stage;
            try {
                QString lsId, oldName;
                if (found[c].looked) {
                    lsId = found[c].lsId;
                    oldName = found[c].fio;
                } else {
                    Query& find = run.findAccount->use(kFind);
                    find.setParam(QStringLiteral("kod_srv"), s.kod);
                    find.setParam(QStringLiteral("nom_ab"), r.nomAb);
                    find.setParam(QStringLiteral("phone_num"), r.phone);
                    find.setParam(QStringLiteral("barcd_num"), r.barcdNum);
                    find.open();
                    if (!find.eof()) {
                        lsId = find.text(0);
                        oldName = find.text(1);
                    }
                    find.close();
                }
                // When sfio is set, the stored client name is the short form.
                const QString newName = run.settings.sfio ? util::short_fio(r.fio) : r.fio;
                // A found account whose owner's short name differs from the file's is treated as
                // new: lsId is cleared, so the record goes through the creating path with the new
                // client. Both names must be non-empty for this to apply.
                if (!lsId.isEmpty() && !oldName.isEmpty() && !r.fio.isEmpty() &&
                    util::short_fio(oldName) != util::short_fio(r.fio)) {
                    log_.writelog(QStringLiteral("ФИО владельца счета сменилось с ") + oldName + QStringLiteral(" на ") + newName);
                    lsId.clear();
                }
                // Only the chunk lookup compared the values. An account found by the single lookup
                // is always updated.
                if (!lsId.isEmpty() && found[c].looked && found[c].same) {
                    // as stored: RS_IMP_ID keeps the time its data last changed
                } else if (!lsId.isEmpty()) {
                    // The update is only queued. It is counted as stored below, and AccountWrites
                    // takes that back if the database refuses it.
                    writes.update(lsId, r);
                } else {
                    // the address as the file gives it
                    RecognizedAddress a;
                    QString adrSrc;
                    if (!r.address.isEmpty()) {
                        adrSrc = r.address;
                        a = run.recognizer->recognize(r.address);
                    } else {
                        // A missing street type defaults to "ул" in the source text. The parts are
                        // capitalized, and the type's first letter is lowered again.
                        adrSrc = QStringList{r.locality, r.street, r.streetType.isEmpty() ? QStringLiteral("ул") : r.streetType,
                                             r.house, r.flat}
                                     .join(QLatin1Char(' '));
                        a.locality = util::capitalize(r.locality);
                        a.streetType = util::capitalize(r.streetType);
                        if (!a.streetType.isEmpty() && a.streetType[0].isUpper())
                            a.streetType[0] = a.streetType[0].toLower();
                        a.street = util::capitalize(r.street);
                        a.house = r.house;
                        a.flat = r.flat;
                    }
                    // Both kinds of address pass through the same clean-up before the street
                    // lookup.
                    run.recognizer->cleanUp(a);
                    // `whole` is the address text that is logged and passed with the address
                    // request.
                    const QString whole = !r.address.isEmpty()
                                              ? r.address
                                              : a.locality + QStringLiteral(", ") + a.streetType + QLatin1Char(' ') + a.street +
                                                    QStringLiteral(", ") + a.house + QLatin1Char(' ') + a.flat;
                    QString streetCode = r.streetCode;
                    // A street code given by the file is used as it is. Otherwise the parts, cut
                    // to 60 and 40 characters before the key is formed, are looked up once per
                    // run. Empty results are cached too, so a street that is not found is not
                    // looked up again.
                    if (streetCode.isEmpty()) {
                        StreetAddress sa{a.locality.left(60), a.localityType, a.localityCode, a.streetType, a.street.left(40),
                                         a.altStreet.left(40)};
                        const QString key = QStringList{sa.locality, sa.localityType, sa.localityCode, sa.streetType,
                                                        sa.street, sa.altStreet}
                                                .join(QChar(0x1F));
                        const auto known = run.streetCodes.constFind(key);
                        if (known != run.streetCodes.constEnd()) {
                            streetCode = *known;
                        } else {
                            streetCode = run.streets->find(sa);
                            run.streetCodes.insert(key, streetCode);
                        }
                        if (streetCode.isEmpty() || a.streetMissing)
                            log_.writelog(whole + QStringLiteral(":") + a.joined());
                        // This correction is found only while storing. It is merged into the
                        // notes, without duplicates, after the file is done.
                        if (a.streetMissing)
                            corrections << QStringLiteral("строка %1: в адресе \"%2\" указан тип улицы, но нет ее названия")
                                               .arg(r.line)
                                               .arg(whole);
                    }
                    stage = QStringLiteral("savepoint");
                    // The client, the address and the account row of one record are undone
                    // together if any of them fails.
                    run.savepoint->use(QStringLiteral("savepoint import_record")).execute();
                    const QString client = run.clients->findOrCreate(newName);
                    AddressRequest ar{streetCode, a.house, a.flat, r.korp, r.bld, r.initials, client, whole};
                    const AddressResult adr = run.addresses->findOrCreate(ar);
                    Query& u = run.upsertAccount->use(kUpsert);
                    u.setParam(QStringLiteral("kod_srv"), s.kod);
                    u.setParam(QStringLiteral("nom_ab"), r.nomAb);
                    u.setParam(QStringLiteral("phone_num"), r.phone);
                    u.setParam(QStringLiteral("barcd_num"), r.barcdNum);
                    bindValues(u, r);
                    if (adr.client.isEmpty())
                        u.setParamNull(QStringLiteral("clnt_id"));
                    else
                        u.setParam(QStringLiteral("clnt_id"), adr.client);
                    if (adr.adrId.isEmpty())
                        u.setParamNull(QStringLiteral("adr_id"));
                    else
                        u.setParam(QStringLiteral("adr_id"), adr.adrId);
                    u.setParam(QStringLiteral("adr_src"), adrSrc.left(500));
                    u.execute();
                    run.release->use(QStringLiteral("release savepoint import_record only")).execute();
                    stage.clear();
                    // This counts both new rows and rows whose owner changed.
                    ++f.created;
                }
                ++f.stored;
            } catch (const std::exception& e) {
                // The rollback is attempted only inside the savepoint. Its own failure is ignored
                // so that the record's error is the one reported.
                if (!stage.isEmpty()) {
                    try {
                        run.rollbackTo->use(QStringLiteral("rollback to savepoint import_record")).execute();
                    } catch (const std::exception&) {
                    }
                }
                const QString line = error_line(e);
                log_.writelog(line);
                ++f.rejected;
                report << QStringLiteral("строка %1: %2").arg(r.line).arg(line);
            }
            // This runs for stored and rejected records alike, so commits and the gauge advance
            // either way.
            recordDone(pace, f.file);
        }
        // The flush at the end of each chunk means the next chunk's lookup, and a repeated key,
        // see this chunk's updates.
        writes.flush();
    }
    writes.flush();
    // Whatever remains is committed, even after a stop.
    db_.entry().commit();
    show(qint64(table.size()), fileName, pace.handled);
    for (const QString& c : corrections)
        if (!f.notes.contains(c))
            f.notes << c;
    // A stop takes precedence over rejections. A file with neither keeps the outcome ImportedFile
    // starts with.
    if (run.stopped)
        f.outcome = ImportedFile::Outcome::Interrupted;
    else if (f.rejected)
        f.outcome = ImportedFile::Outcome::Rejected;
    // An interrupted file stays in imp, and its committed records stay stored. finishFile is not
    // called for it.
    if (run.stopped) {
        run.result.interrupted = true;
        run.result.files.push_back(f);
        log_.writelog(QStringLiteral("Импорт прерван: ") + f.summary());
        return;
    }
    QStringList fullReport;
    if (!report.isEmpty()) {
        fullReport << QStringLiteral("Файл %1, услуга %2 %3: отклоненные строки").arg(f.file, s.kod, s.name);
        fullReport << report;
    }
    finishFile(run, f, path, fullReport);
    for (const QString& line : report)
        run.result.errors << fileName + QStringLiteral(", ") + line;
}

void ProviderImport::importMeters(Run& run, const Service& s, const QString& path)
{
    ImportedFile f;
    f.file = QDir(run.impDir).relativeFilePath(path);
    f.service = s.kod;
    f.meters = true;
    const QString fileName = QFileInfo(path).fileName();
    std::vector<FieldItem> map;
    ProviderTable table;
    QString why;
    try {
        // A meters file may only be of the d or t kind.
        const ProviderFormatCode code = ProviderFormatCode::parse(s.fmt2, true);
        map = parse_field_map(s.fld2, 10, 0, QStringLiteral("карта полей RSI_FLD2"));
        table = read_provider_table(path, code);
        // Only the ten items this import reads are checked against the field count.
        for (int i = 0; i < 10; ++i)
            if (map[i].maxField() >= table.fieldCount && !table.empty())
                throw FormatError(QStringLiteral("строка %1: поле %2 (элемент %3 карты полей) за пределами строки, полей в ней %4")
                                      .arg(table.number(0))
                                      .arg(map[i].maxField())
                                      .arg(i)
                                      .arg(table.fieldCount));
    } catch (const FormatError& e) {
        why = e.text();
    } catch (const ReadError& e) {
        why = e.text();
    }
    if (!why.isEmpty()) {
        f.outcome = ImportedFile::Outcome::Refused;
        f.notes << why;
        log_.writelog(QStringLiteral("Файл ") + path + QStringLiteral(" не импортирован: ") + why);
        finishFile(run, f, path, {});
        return;
    }
    std::vector<MeterRecord> records;
    QStringList problems;
    for (size_t i = 0; i < table.size(); ++i) {
        const Row row = table.row(i);
        // Item 1 is the account number, 2 the service name, 3 the meter number, 4 the meter id,
        // 5..7 the readings, 8 the format and 9 the date. Item 0 is not read.
        auto v = [&](int item) { return map[item].value(row.cells).trimmed(); };
        MeterRecord m;
        m.line = row.number;
        m.nomAb = v(1);
        // The service name, meter number and date are cut silently. An overlong meter id or
        // account number is a problem instead.
        m.srvNm = v(2).left(100);
        m.cntNum = v(3).left(50);
        m.cntId = v(4);
        m.valDt = v(9).left(8);
        QStringList bad;
        const QString fmt = v(8);
        const qsizetype dot = fmt.indexOf(QLatin1Char('.'));
        bool ok = true;
        // The digits after the format's first dot give the scale: "10.3" gives 3, and no dot gives
        // 0. "10.x", or a value outside 0..18, is a problem.
        m.valFmt = dot < 0 ? 0 : fmt.mid(dot + 1).toInt(&ok);
        if (!ok || m.valFmt < 0 || m.valFmt > 18) {
            bad << QStringLiteral("число знаков \"%1\" не является целым числом").arg(fmt);
            m.valFmt = 0;
        }
        std::optional<qint64>* vals[] = {&m.day, &m.night, &m.max};
        // Readings are truncated, not rounded: "12.3456" with a format of 2 gives 1234.
        for (int k = 0; k < 3; ++k) {
            const QString t = v(5 + k);
            if (t.isEmpty())
                continue;
            *vals[k] = scaled_truncated(t, m.valFmt);
            if (!*vals[k])
                bad << QStringLiteral("показание \"%1\" не является числом").arg(t);
        }
        if (m.cntId.size() > 50)
            bad << QStringLiteral("номер счетчика длиннее 50 символов");
        if (m.nomAb.size() > kNomAbMax)
            bad << QStringLiteral("номер счета длиннее %1 символов").arg(kNomAbMax);
        if (!bad.isEmpty())
            problems << QStringLiteral("строка %1: %2").arg(row.number).arg(bad.join(QStringLiteral("; ")));
        else
            records.push_back(m);
    }
    // Any problem refuses the file before any write, exactly as for account files.
    f.records = qint64(table.size());
    if (!problems.isEmpty()) {
        f.outcome = ImportedFile::Outcome::Refused;
        f.notes = problems;
        f.notes.prepend(QStringLiteral("ошибки в %1 строках, первая: %2").arg(problems.size()).arg(problems.first()));
        log_.writelog(QStringLiteral("Файл ") + path + QStringLiteral(" не импортирован: ") + f.notes.first());
        run.result.errors << f.summary();
        for (const QString& p : problems)
            run.result.errors << fileName + QStringLiteral(", ") + p;
        run.result.files.push_back(f);
        return;
    }

    log_.writelog(QStringLiteral("Импорт файла ") + QFileInfo(path).absoluteFilePath());
    run.result.protocol << QStringLiteral("Импорт файла показаний %1 (услуга %2 %3), записей %4")
                               .arg(f.file, s.kod, s.name)
                               .arg(records.size());
    show(qint64(records.size()), fileName, 0);
    // The match is on account number and service only, so several accounts can match.
    static const QString kFind = QStringLiteral("select ls_id from ls where nom_ab = :nom_ab and kod_srv = :kod_srv");
    static const QString kDelete = QStringLiteral("delete from counters where ls_id = :ls_id");
    static const QString kUpsert = QStringLiteral(
        "update or insert into counters (ls_id, cnt_id, srv_nm, cnt_num, day_val, night_val, max_val, val_fmt, val_dt)"
        " values (:ls_id, :cnt_id, :srv_nm, :cnt_num, :day_val, :night_val, :max_val, :val_fmt, :val_dt)"
        " matching (ls_id, cnt_id)");
    // Each account's meters are deleted once, before its first row in this file. The file thus
    // replaces the account's whole set, and later rows for the same account are upserted by
    // (ls_id, cnt_id).
    QSet<QString> replaced;
    QStringList report;
    Pace pace;
    for (const MeterRecord& m : records) {
        if (!keepGoing(run, pace))
            break;
        try {
            Query& q = run.findMeterAccount->use(kFind);
            q.setParam(QStringLiteral("nom_ab"), m.nomAb);
            q.setParam(QStringLiteral("kod_srv"), s.kod);
            QStringList ids;
            for (q.open(); !q.eof(); q.next())
                ids << q.text(0);
            q.close();
            // An account number with no account is only skipped, while one held by several
            // accounts is rejected and named.
            if (ids.isEmpty()) {
                ++f.skipped;
            } else if (ids.size() > 1) {
                ++f.rejected;
                report << QStringLiteral("строка %1: номер счета %2 есть у нескольких счетов услуги (%3), показания не загружены")
                              .arg(m.line)
                              .arg(m.nomAb, ids.join(QStringLiteral(", ")));
            } else {
                if (!replaced.contains(ids[0])) {
                    Query& d = run.deleteMeters->use(kDelete);
                    d.setParam(QStringLiteral("ls_id"), ids[0]);
                    d.execute();
                    replaced.insert(ids[0]);
                }
                Query& u = run.upsertMeter->use(kUpsert);
                u.setParam(QStringLiteral("ls_id"), ids[0]);
                u.setParam(QStringLiteral("cnt_id"), m.cntId);
                u.setParam(QStringLiteral("srv_nm"), m.srvNm);
                u.setParam(QStringLiteral("cnt_num"), m.cntNum);
                const std::optional<qint64>* vals[] = {&m.day, &m.night, &m.max};
                const char* names[] = {"day_val", "night_val", "max_val"};
                for (int i = 0; i < 3; ++i) {
                    if (*vals[i])
                        u.setParam(QString::fromLatin1(names[i]), **vals[i]);
                    else
                        u.setParamNull(QString::fromLatin1(names[i]));
                }
                u.setParam(QStringLiteral("val_fmt"), m.valFmt);
                u.setParam(QStringLiteral("val_dt"), m.valDt);
                u.execute();
                ++f.stored;
            }
        } catch (const std::exception& e) {
            const QString line = error_line(e);
            log_.writelog(line);
            ++f.rejected;
            report << QStringLiteral("строка %1: %2").arg(m.line).arg(line);
        }
        // recordDone runs for every outcome, including skipped and rejected rows.
        recordDone(pace, f.file);
    }
    // Even on a stop, what was written is committed, including meters already deleted and
    // replaced.
    db_.entry().commit();
    if (run.stopped) {
        f.outcome = ImportedFile::Outcome::Interrupted;
        run.result.interrupted = true;
        run.result.files.push_back(f);
        return;
    }
    if (f.rejected)
        f.outcome = ImportedFile::Outcome::Rejected;
    QStringList fullReport;
    if (!report.isEmpty())
        fullReport << QStringLiteral("Файл показаний %1, услуга %2 %3: отклоненные строки").arg(f.file, s.kod, s.name) << report;
    finishFile(run, f, path, fullReport);
    for (const QString& line : report)
        run.result.errors << fileName + QStringLiteral(", ") + line;
}

} // namespace kvp::import
