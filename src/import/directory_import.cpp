/*
 * Loads reference directories from DBF or Excel files into the database: banks, KLADR places and
 * streets, a terrorist list, and OKTMO. Each import hands `run()` a loader. `run()` executes it on
 * a worker thread through `inBackground()`, while this thread repaints the progress gauge from the
 * mutex-guarded `gauge_` state. It then commits or rolls back the single transaction. Each loader
 * first samples records to refuse a file that is not the expected directory, then replaces its
 * table, either wholesale (`deleteAll` plus inserts) or, for KLADR, as a difference through
 * `TableDifference` and `BatchedRows`. Afterwards `sweep()` reads every row of the replaced
 * tables.
 */
#include "import/directory_import.h"
#include "db/database.h"
#include "db/query.h"
#include "import/dbf_reader.h"
#include "import/row_source.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/progress.h"
#include "util/text.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <future>
#include <string>
#include <string_view>
#include <memory>

namespace kvp::import {

namespace {

// A file that is not the directory it was taken for: the whole message, nothing was touched.
class Refused : public std::runtime_error {
public:
    // The message is also kept as a QString, so the Cyrillic text reaches the user without a round
    // trip through `what()`.
    explicit Refused(const QString& t) : std::runtime_error(t.toStdString()), text(t) {}
    QString text;
};

// A failure with the place it happened at, as the final message names it.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& t) : std::runtime_error(t.toStdString()), text(t) {}
    QString text;
};

// Fits a message inside a sentence: it trims, drops trailing dots, and lowers a leading capital
// only when the next letter is lower case. So "Ошибка." becomes "ошибка", while "БИК" stays as it
// is.
QString sentence_part(QString s)
{
    s = s.trimmed();
    while (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    if (s.size() > 1 && s[0].isUpper() && s[1].isLower())
        s[0] = s[0].toLower();
    return s;
}

// True only for exactly `length` characters that are all digits. For example, a 9-digit BIK with a
// trailing blank passes only after the caller trims it.
bool all_digits(const QString& s, int length)
{
    if (s.size() != length)
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

bool has_letter(const QString& s)
{
    for (QChar c : s)
        if (c.isLetter())
            return true;
    return false;
}

// The first records of a source; the source starts over afterwards.
std::vector<Row> sample(RowSource& src)
{
    // Collects up to `kSampleRecords` rows for the plausibility checks. A shorter file simply
    // yields fewer rows.
    std::vector<Row> rows;
    Row r;
    while (rows.size() < size_t(DirectoryImport::kSampleRecords) && src.next(r))
        rows.push_back(r);
    // Rewinds, so the load that follows reads from the first record again.
    src.selectSheet(0);
    return rows;
}

template <typename Test>
int count_of(const std::vector<Row>& rows, Test test)
{
    int n = 0;
    for (const Row& r : rows)
        if (test(r))
            ++n;
    return n;
}

void refuse(const RowSource& src, const QString& directory, const QString& what)
{
    throw Refused(QStringLiteral("Файл %1 не похож на %2: %3.").arg(src.fileName(), directory, what));
}

// A table of at least `fields` fields holding records.
std::vector<Row> check_fields(RowSource& src, const QString& directory, int fields)
{
    // The field count is checked before sampling, so a narrow table is refused without reading
    // records.
    if (src.columnCount() < fields)
        refuse(src, directory, QStringLiteral("в нем %1 полей, а нужно не меньше %2").arg(src.columnCount()).arg(fields));
    std::vector<Row> rows = sample(src);
    if (rows.empty())
        refuse(src, directory, QStringLiteral("в нем нет записей"));
    return rows;
}

// A strict majority: 3 of 5 passes, while 2 of 4 does not, since 4 is not greater than 4.
bool mostly(int n, size_t of) { return 2 * size_t(n) > of; }

QString db_reason(const DbError& e) { return sentence_part(e.userText()); }

// Runs a statement of the load, naming the record on failure (record 0: a row of the old table).
void run_record(Query& q, const RowSource& src, qint64 record)
{
    // Turns a database error into a `Failure` that names the record, which `run()` shows as the
    // reason the import failed.
    try {
        q.execute();
    } catch (const DbError& e) {
        // File records are numbered from 1, so a number of 0 or below means a row being deleted
        // from the old table (see `TableDifference::finish`).
        if (record <= 0)
            throw Failure(QStringLiteral("старая запись справочника не удалена: %1").arg(db_reason(e)));
        throw Failure(QStringLiteral("запись %1 файла %2 не записана: %3").arg(record).arg(src.fileName(), db_reason(e)));
    }
}


// Runs a statement for records kBatch at a time through one prepared EXECUTE BLOCK: a statement call
// costs the engine more than the row it stores, and the address directory has a million rows. The rows
// left at the end, and the rows of a batch that failed (a block is undone whole), go one by one through
// the single-row statement, so a refused record is named as before.
class BatchedRows {
public:
    // The number of rows stored per EXECUTE BLOCK call. With 5 columns, one block binds 250
    // parameters.
    static constexpr int kBatch = 50;

    struct Column {
        const char* name;
        int length; // VARCHAR length of the table's column
        int position; // field of the record
    };

    // `statement`: the single-row statement with one "?" for each of `columns`, in their order.
    BatchedRows(Transaction& tr, const QString& statement, std::vector<Column> columns, const RowSource& src)
        : columns_(std::move(columns)), src_(src)
    {
        // The single-row statement is used for the leftover rows and for retrying a failed batch.
        single_ = std::make_unique<Query>(tr, statement);
        QStringList header, body;
        for (int r = 0; r < kBatch; ++r) {
            QString line = statement;
            for (size_t c = 0; c < columns_.size(); ++c) {
                // Row r and column c get the variable P<r>_<c>; for example, P3_1 is the second
                // column of the fourth row.
                const QString var = QStringLiteral("\"P%1_%2\"").arg(r).arg(c); // quoted: passed over as a name, not a parameter
                // Each block input is declared with the target column's VARCHAR length, in
                // row-major order.
                header << QStringLiteral("%1 VARCHAR(%2) = ?").arg(var).arg(columns_[c].length);
                // Replaces the leftmost remaining '?', so the columns fill the statement's marks
                // in their given order.
                line.replace(line.indexOf(QLatin1Char('?')), 1, QStringLiteral(":") + var);
            }
            body << line + QLatin1Char(';');
        }
        // The block statement is prepared once here and reused for every full batch.
        block_ = std::make_unique<Query>(tr, QStringLiteral("EXECUTE BLOCK (") + header.join(QLatin1Char(',')) +
                                                 QStringLiteral(") AS BEGIN ") + body.join(QLatin1Char(' ')) +
                                                 QStringLiteral(" END"));
        rows_.reserve(kBatch);
    }

    // An INSERT of `columns` into `table`.
    static QString insert(const QString& table, const std::vector<Column>& columns)
    {
        // Builds, for example, "INSERT INTO T (A,B) VALUES (?,?)" from columns A and B.
        QStringList names, marks;
        for (const Column& c : columns) {
            names << QString::fromLatin1(c.name);
            marks << QStringLiteral("?");
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    }

    void add(const Row& row)
    {
        rows_.push_back(row);
        // A full batch is sent at once. Fewer than `kBatch` rows wait in `rows_` until `flush()`
        // is called.
        if (rows_.size() == size_t(kBatch))
            storeBatch();
    }

    void flush()
    {
        // Stores the pending rows one by one, so the first failing row throws with its own record
        // number.
        for (const Row& row : rows_) {
            for (size_t c = 0; c < columns_.size(); ++c)
                single_->bind(int(c), row.cell(columns_[c].position));
            run_record(*single_, src_, row.number);
        }
        rows_.clear();
    }

private:
    void storeBatch()
    {
        int i = 0;
        // Binds row-major, then column, matching the order in which the block's inputs were
        // declared.
        for (const Row& row : rows_)
            for (const Column& c : columns_)
                block_->bind(i++, row.cell(c.position));
        try {
            // On success the batch is done. If the block fails, nothing of it is stored, so the
            // same rows are retried singly by `flush()` to find the one that fails.
            block_->execute();
            rows_.clear();
        } catch (const DbError&) {
            flush(); // the block stored nothing: find the record that fails
        }
    }

    std::vector<Column> columns_;
    const RowSource& src_;
    std::unique_ptr<Query> single_, block_;
    std::vector<Row> rows_;
};

// Replaces a table keyed by CODE with the records of a file by writing only the difference: a record
// the table holds as it is stays untouched, a changed one is updated, a new one inserted, and the rows
// whose code the file no longer has are deleted. A similar directory thus leaves little garbage behind
// (a million deleted rows cost their first reader minutes). The old table is held as its codes and a
// 128-bit hash of each row's other columns.
class TableDifference {
public:
    // Splits the columns into the CODE key and the value columns, builds the batched update with
    // CODE last for its WHERE clause, and loads the old table as sorted (code, hash) entries.
    TableDifference(Transaction& tr, const QString& table, const std::vector<BatchedRows::Column>& columns,
                    const RowSource& src)
        : tr_(tr), table_(table), src_(src), inserts_(tr, BatchedRows::insert(table, columns), columns, src)
    {
        for (const BatchedRows::Column& c : columns) {
            if (QLatin1String(c.name) == QLatin1String("CODE"))
                key_ = c;
            else
                values_.push_back(c);
        }
        QStringList set, names;
        for (const BatchedRows::Column& c : values_) {
            set << QString::fromLatin1(c.name) + QStringLiteral("=?");
            names << QString::fromLatin1(c.name);
        }
        std::vector<BatchedRows::Column> updateColumns = values_;
        updateColumns.push_back(key_);
        updates_ = std::make_unique<BatchedRows>(
            tr, QStringLiteral("UPDATE %1 SET %2 WHERE CODE=?").arg(table, set.join(QLatin1Char(','))), updateColumns, src);

        // the old table
        Query q(tr, QStringLiteral("SELECT CODE, %1 FROM %2").arg(names.join(QLatin1Char(',')), table));
        // Reads the whole old table once. Each row becomes an entry that points into `codes_`,
        // which holds every code concatenated, plus a hash of its values.
        for (q.open(); !q.eof(); q.next()) {
            const QByteArray code = q.text(0).toUtf8();
            QByteArray values;
            for (int i = 1; i <= int(values_.size()); ++i)
                appendValue(values, q.isNull(i), q.text(i));
            Entry e;
            // The entry records where its code starts in `codes_` and its length, in 32 and 16
            // bits, instead of a string per row.
            e.offset = quint32(codes_.size());
            e.length = quint16(code.size());
            e.hash = hash(values);
            e.count = 1;
            codes_ += code.toStdString();
            old_.push_back(e);
        }
        q.close();
        // Sorts by code, so that `find()` can binary-search the entries and equal codes become
        // neighbours for the merge below.
        std::sort(old_.begin(), old_.end(), [&](const Entry& a, const Entry& b) { return code(a) < code(b); });
        // one entry per code: a code the table holds more than once is replaced whole
        std::vector<Entry> merged;
        // Equal codes collapse into the first entry, and `count` records how many old rows share
        // that code.
        for (const Entry& e : old_) {
            if (!merged.empty() && code(merged.back()) == code(e))
                ++merged.back().count;
            else
                merged.push_back(e);
        }
        old_.swap(merged);
        old_.shrink_to_fit();
    }

    qint64 oldRows() const { return qint64(old_.size()); }

    void add(const Row& row)
    {
        // Looks the record's code up among the old entries. A miss means the code is new and is
        // inserted.
        const QByteArray key = row.cell(key_.position).toUtf8();
        Entry* e = find(std::string_view(key.constData(), size_t(key.size())));
        if (!e) {
            inserts_.add(row);
            ++inserted;
            return;
        }
        // First sight of a code held by a single old row: the row is marked `Kept`, then updated
        // only when its value hash differs.
        if (e->state == State::Old && e->count == 1) {
            e->state = State::Kept;
            QByteArray values;
            for (const BatchedRows::Column& c : values_)
                appendValue(values, false, row.cell(c.position));
            if (hash(values) != e->hash) {
                updates_->add(row);
                ++updated;
            } else {
                ++unchanged;
            }
            return;
        }
        // The code has several old rows: all are deleted at once, counted as deleted, and the
        // file's row is inserted in their place.
        if (e->state == State::Old) {
            // several rows of this code: they go, the file's rows come
            Query del(tr_, QStringLiteral("DELETE FROM %1 WHERE CODE=:CODE").arg(table_));
            del.setParam(QStringLiteral("CODE"), row.cell(key_.position));
            del.execute();
            e->state = State::Kept;
            deleted += e->count;
        } else {
            // a code the file repeats: its row updated before is not to be updated with this one
            updates_->flush();
        }
        inserts_.add(row);
        ++inserted;
    }

    // Writes what is pending and deletes the rows of the codes the file does not have.
    void finish()
    {
        // Pending inserts and updates are written before any delete, so the counts and record
        // numbers of the file come first.
        inserts_.flush();
        updates_->flush();
        BatchedRows deletes(tr_, QStringLiteral("DELETE FROM %1 WHERE CODE=?").arg(table_), {key_}, src_);
        Row gone; // record number 0: a row of the old table
        for (const Entry& e : old_) {
            if (e.state != State::Old)
                continue;
            // Builds a row with blank cells up to `key_.position` and the code there. For example,
            // key position 2 gives "", "", code, so `BatchedRows` reads the key from the same
            // field as with file records.
            gone.cells = QStringList{};
            for (int i = 0; i < key_.position; ++i)
                gone.cells << QString();
            gone.cells << QString::fromUtf8(code(e).data(), qsizetype(code(e).size()));
            deletes.add(gone);
            // Counts every old row of the code, so a code that was held twice adds 2.
            deleted += e.count;
        }
        deletes.flush();
    }

    qint64 inserted = 0, updated = 0, deleted = 0, unchanged = 0;

private:
    enum class State : quint8 { Old, Kept };
    struct Entry {
        quint32 offset = 0;
        quint16 length = 0;
        State state = State::Old;
        quint32 count = 0;
        std::pair<size_t, size_t> hash;
    };

    // Writes one marker byte before a NULL and a different one before a value. This separates NULL
    // from an empty string and keeps ("a","bc") distinct from ("ab","c").
    static void appendValue(QByteArray& out, bool null, const QString& v)
    {
        out += null ? '\x1e' : '\x1f';
        out += v.toUtf8();
    }
    // Two `qHash` calls with different seeds give a pair of `size_t` values, 128 bits on a 64-bit
    // build. Equal pairs are taken to mean equal rows.
    static std::pair<size_t, size_t> hash(const QByteArray& v)
    {
        return {qHash(v, size_t(0x9e3779b97f4a7c15ULL)), qHash(v, size_t(0xc2b2ae3d27d4eb4fULL))};
    }
    // A view into `codes_`; it stays valid as long as `codes_` is not changed after loading.
    std::string_view code(const Entry& e) const { return std::string_view(codes_).substr(e.offset, e.length); }
    Entry* find(std::string_view key)
    {
        // Binary search over `old_`, which is sorted by code in the constructor.
        auto it = std::lower_bound(old_.begin(), old_.end(), key, [&](const Entry& a, std::string_view k) { return code(a) < k; });
        return it != old_.end() && code(*it) == key ? &*it : nullptr;
    }

    Transaction& tr_;
    QString table_;
    const RowSource& src_;
    BatchedRows::Column key_{};
    std::vector<BatchedRows::Column> values_;
    BatchedRows inserts_;
    std::unique_ptr<BatchedRows> updates_;
    std::string codes_;
    std::vector<Entry> old_;
};


// Matches the name case-insensitively, so "kladr.DBF" is found for "KLADR.dbf". The first match in
// the directory listing wins; an empty result means there is no such file.
QString find_table(const QString& folder, const QString& name)
{
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& f : files)
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(folder).filePath(f);
    return QString();
}

} // namespace

// Keeps the gauge and the window up to date without asking for a repaint on every record.
struct DirectoryImport::Pace {
    // Resets the gauge to this table at position 0 and starts the repaint timer.
    Pace(DirectoryImport& o, const QString& t, qint64 n) : owner(o), table(t), total(n)
    {
        owner.show(total, text(0), 0);
        timer.start();
    }
    QString text(qint64 n) const
    {
        // Shows "table: n of total" when the total is known, and only "table: n" otherwise.
        return total > 0 ? QStringLiteral("%1: %2 из %3").arg(table).arg(n).arg(total) : QStringLiteral("%1: %2").arg(table).arg(n);
    }
    void stored(qint64 n, qint64 position)
    {
        // `afterRecord` is called for every record, while the gauge is updated at most once per
        // `kRepaintMs`.
        if (owner.afterRecord)
            owner.afterRecord(table, n);
        if (timer.elapsed() >= DirectoryImport::kRepaintMs) {
            owner.show(total, text(n), position);
            timer.restart();
        }
    }
    DirectoryImport& owner;
    QString table;
    qint64 total;
    QElapsedTimer timer;
};

// Called from the worker thread; the mutex keeps `inBackground()` from reading a half-written
// gauge.
void DirectoryImport::show(qint64 maximum, const QString& text, qint64 value)
{
    std::lock_guard<std::mutex> lock(gauge_.mutex);
    gauge_.maximum = maximum;
    gauge_.text = text;
    gauge_.value = value;
}

void DirectoryImport::inBackground(const std::function<void()>& work)
{
    // the load runs on a thread of its own while this one keeps the gauge and the window painted (a
    // statement or a commit may take seconds); the load's objects are used by that thread alone
    qint64 shownMaximum = -1;
    // `std::launch::async` forces a separate thread. An exception thrown by `work` is kept in the
    // future until `get()`.
    std::future<void> done = std::async(std::launch::async, work);
    // Each pass copies the gauge under the lock, paints it, then waits up to `kRepaintMs` for the
    // work to finish. That wait is also the repaint interval.
    do {
        qint64 maximum, value;
        QString text;
        {
            std::lock_guard<std::mutex> lock(gauge_.mutex);
            maximum = gauge_.maximum;
            value = gauge_.value;
            text = gauge_.text;
        }
        // The gauge restarts only when the maximum changes, for example when a new table begins.
        // Values are clamped to `INT_MAX` for the int-based progress.
        if (maximum != shownMaximum) {
            progress_.start(int(qMin<qint64>(maximum, INT_MAX)), text);
            shownMaximum = maximum;
        }
        progress_.step(int(qMin<qint64>(value, INT_MAX)), text);
    } while (done.wait_for(std::chrono::milliseconds(kRepaintMs)) != std::future_status::ready);
    // Rethrows the worker's exception here on the calling thread, where `run()`'s handlers catch
    // it.
    done.get();
}

DirectoryImport::DirectoryImport(Database& db, Log& log, const Clock& clock, Progress& progress)
    : db_(db), log_(log), clock_(clock), progress_(progress)
{
}

// Reads the first six characters of the file name as day, month and a two-digit year in the 2000s.
// A name that does not form a valid date gives today.
QDate DirectoryImport::list_date(const QString& fileName, const QDate& today)
{
    const QString n = QFileInfo(fileName).fileName();
    const QDate d = QDate::fromString(n.mid(0, 2) + QLatin1Char('.') + n.mid(2, 2) + QStringLiteral(".20") + n.mid(4, 2),
                                      QStringLiteral("dd.MM.yyyy"));
    return d.isValid() ? d : today;
}

// Runs the loader and its commit in one transaction. A `Refused` file is reported with its own
// message. Any other failure is rolled back and reported as a failed import that left the
// directory unchanged. Only after success are the tables swept.
DirectoryImportResult DirectoryImport::run(const QString& directory, const std::function<QString(Transaction&)>& load,
                                           const QStringList& tables)
{
    LongStatements bound(db_);
    Transaction tr(db_);
    show(0, QStringLiteral("Проверка файла…"), 0);
    QString reason;
    QString message;
    try {
        // The commit runs on the worker as well, so the gauge keeps painting during a commit that
        // may take seconds.
        inBackground([&] {
            message = load(tr);
            show(0, QStringLiteral("Запись справочника в базу данных…"), 0);
            tr.commit();
        });
    } catch (const Refused& e) {
        // A refused file was stopped by the checks, so its text is the whole message and is logged
        // without a folder prefix.
        tr.rollback();
        progress_.finish();
        log_.writelog(e.text);
        return {false, e.text};
    } catch (const Failure& e) {
        reason = e.text;
    } catch (const ReadError& e) {
        reason = e.text();
    } catch (const DbError& e) {
        reason = db_reason(e);
    } catch (const std::exception& e) {
        reason = sentence_part(QString::fromLocal8Bit(e.what()));
    }
    if (!reason.isEmpty()) {
        tr.rollback();
        progress_.finish();
        const QString text = QStringLiteral("Импорт не удался: %1. Справочник не изменен.").arg(reason);
        log_.writelog(directory + QStringLiteral(": ") + text);
        return {false, text};
    }
    // A message of several lines is logged line by line.
    for (const QString& line : message.split(QLatin1Char('\n')))
        log_.writelog(line);
    // Runs after the commit, so any failure here no longer affects the result.
    inBackground([&] { sweep(tables); });
    progress_.finish();
    return {true, message};
}

void DirectoryImport::deleteAll(Transaction& tr, const QString& table)
{
    show(0, QStringLiteral("Удаление старых записей %1…").arg(table), 0);
    // Deletes every row of the table inside the load's transaction, so a later failure rolls the
    // deletion back too.
    Query(tr, QStringLiteral("DELETE FROM ") + table).execute();
}

// Reads every row of each replaced table once, so the work of clearing deleted rows falls on this
// read rather than on the next user's. A failure here is only logged.
void DirectoryImport::sweep(const QStringList& tables)
{
    try {
        Transaction ro(db_, Transaction::Kind::ReadOnly);
        for (const QString& table : tables) {
            show(0, QStringLiteral("Очистка старых записей… (%1)").arg(table), 0);
            QElapsedTimer timer;
            timer.start();
            Query q(ro, QStringLiteral("SELECT 1 FROM ") + table);
            q.open();
            qint64 n = 0;
            while (!q.eof()) {
                q.next();
                // The elapsed time is checked only every 1000 rows, and the text is refreshed at
                // most once per `kRepaintMs`.
                if (++n % 1000 == 0 && timer.elapsed() >= kRepaintMs) {
                    show(0, QStringLiteral("Очистка старых записей… (%1: %2)").arg(table).arg(n), 0);
                    timer.restart();
                }
            }
            q.close();
        }
        ro.commit();
    } catch (const std::exception& e) {
        // the directory is replaced already; the next reader clears what is left
        log_.writelog(QStringLiteral("Очистка старых записей не закончена: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

// Refuses the file unless it has at least 24 fields and most sampled rows hold a 9-digit BIK in
// field 13. It then replaces BNKSEEK wholesale and renames the payees' banks to match.
DirectoryImportResult DirectoryImport::importBanks(const QString& path)
{
    const QString directory = QStringLiteral("справочник банков");
    return run(directory, [&](Transaction& tr) {
        DbfReader src(path, true);
        const std::vector<Row> first = check_fields(src, directory, 24);
        if (!mostly(count_of(first, [](const Row& r) { return all_digits(r.cell(12).trimmed(), 9); }), first.size()))
            refuse(src, directory, QStringLiteral("в поле 13 нет девятизначных БИК"));

        deleteAll(tr, QStringLiteral("BNKSEEK"));
        Query insert(tr, QStringLiteral("INSERT INTO BNKSEEK (BIK,BANK,CACC) VALUES (:BIK,:BANK,:CACC)"));
        Pace pace(*this, QStringLiteral("BNKSEEK"), src.lastRow());
        Row row;
        qint64 count = 0;
        while (src.next(row)) {
            insert.setParam(QStringLiteral("BIK"), row.cell(12));
            // The stored bank name joins field 11, " Г. " and field 8.
            insert.setParam(QStringLiteral("BANK"), row.cell(10) + QStringLiteral(" Г. ") + row.cell(7));
            insert.setParam(QStringLiteral("CACC"), row.cell(23));
            run_record(insert, src, row.number);
            pace.stored(++count, row.number);
        }
        // the payees' bank names follow the directory, once for all of them
        Query payees(tr, QStringLiteral(
            "UPDATE ORGN SET BANK = (SELECT FIRST 1 B.BANK FROM BNKSEEK B WHERE B.BIK = ORGN.BIK) "
            "WHERE EXISTS (SELECT 1 FROM BNKSEEK B WHERE B.BIK = ORGN.BIK) "
            "AND ORGN.BANK IS DISTINCT FROM (SELECT FIRST 1 B.BANK FROM BNKSEEK B WHERE B.BIK = ORGN.BIK)"));
        show(0, QStringLiteral("Обновление банков получателей…"), 0);
        payees.execute();
        // Counts only the payees whose bank name actually changed, because the UPDATE skips equal
        // names.
        const int renamed = payees.rowsAffected();
        QString message = QStringLiteral("Импортировано %1 банков.").arg(count);
        if (renamed > 0)
            message += QStringLiteral("\nНазвание банка обновлено у получателей: %1.").arg(renamed);
        return message;
    }, {QStringLiteral("BNKSEEK")});
}

DirectoryImportResult DirectoryImport::importKladr(const QString& chosenFile)
{
    const QString directory = QStringLiteral("справочник КЛАДР");
    return run(directory, [&](Transaction& tr) {
        // Both tables are looked up in the folder of whichever file the user chose; a missing
        // table fails the import.
        const QString folder = QFileInfo(chosenFile).absolutePath();
        std::unique_ptr<DbfReader> tables[2];
        const QString names[2] = {QStringLiteral("KLADR.dbf"), QStringLiteral("STREET.dbf")};
        for (int t = 0; t < 2; ++t) {
            const QString file = find_table(folder, names[t]);
            if (file.isEmpty())
                throw Failure(QStringLiteral("в папке %1 нет таблицы %2").arg(QDir::toNativeSeparators(folder), names[t]));
            tables[t] = std::make_unique<DbfReader>(file, true);
        }
        for (auto& src : tables) {
            const std::vector<Row> first = check_fields(*src, directory, 7);
            // A record passes when field 3 holds a 13- or 17-digit code. Most sampled rows of each
            // table must pass.
            const auto code = [](const Row& r) {
                const QString c = r.cell(2).trimmed();
                return all_digits(c, 13) || all_digits(c, 17);
            };
            if (!mostly(count_of(first, code), first.size()))
                refuse(*src, directory, QStringLiteral("в поле 3 нет кодов из 13 или 17 цифр"));
        }

        // one table of the folder: fields by position into the statement's parameters, the record count
        // logged every 10,000 records (with the settlement's name for KLADR)
        const auto store = [&](DbfReader& src, const QString& table, const QString& target,
                               const std::vector<BatchedRows::Column>& columns, bool logName) {
            show(0, QStringLiteral("Чтение старых записей %1…").arg(target), 0);
            // Reads the old table before the first record, so the file's rows are compared with
            // what the database held.
            TableDifference rows(tr, target, columns, src);
            Pace pace(*this, table, src.lastRow());
            Row row;
            qint64 n = 0;
            while (src.next(row)) {
                rows.add(row);
                pace.stored(++n, row.number);
                if (n % 10000 == 0)
                    log_.writelog(logName ? QStringLiteral("%1 записей... (%2)").arg(n).arg(row.cell(0))
                                          : QStringLiteral("%1 записей...").arg(n));
            }
            show(0, QStringLiteral("Удаление старых записей %1…").arg(target), 0);
            rows.finish();
            log_.writelog(QStringLiteral("%1: добавлено %2, изменено %3, удалено %4, без изменений %5")
                              .arg(target)
                              .arg(rows.inserted)
                              .arg(rows.updated)
                              .arg(rows.deleted)
                              .arg(rows.unchanged));
            return n;
        };
        log_.writelog(QStringLiteral("Импорт KLADR.dbf"));
        // Fields map by position: SOCR from field 2, NAME from field 1, OKATO from field 7, and
        // CODE (the key) from field 3.
        const qint64 placeCount =
            store(*tables[0], QStringLiteral("KLADR"), QStringLiteral("OKATO2"),
                  {{"SOCR", 20, 1}, {"NAME", 100, 0}, {"OKATO", 11, 6}, {"CODE", 13, 2}}, true);
        log_.writelog(QStringLiteral("Импорт STREET.dbf"));
        const qint64 streetCount =
            store(*tables[1], QStringLiteral("STREET"), QStringLiteral("KL_STRT"),
                  {{"CODE", 20, 2}, {"NAME", 100, 0}, {"SOCR", 20, 1}, {"INDX", 6, 3}, {"OKATO", 11, 6}}, false);
        return QStringLiteral("Справочник KLADR импортирован.\nНаселенных пунктов: %1, улиц: %2.")
            .arg(placeCount)
            .arg(streetCount);
    }, {QStringLiteral("OKATO2"), QStringLiteral("KL_STRT")});
}

// Refuses a bank directory (most rows having a 9-digit BIK in field 13) and a file whose field 4
// mostly lacks letters. It then replaces TERR wholesale.
DirectoryImportResult DirectoryImport::importTerrorists(const QString& path)
{
    const QString directory = QStringLiteral("справочник террористов");
    return run(directory, [&](Transaction& tr) {
        DbfReader src(path, true);
        const std::vector<Row> first = check_fields(src, directory, 15);
        if (mostly(count_of(first, [](const Row& r) { return all_digits(r.cell(12).trimmed(), 9); }), first.size()))
            refuse(src, directory, QStringLiteral("в поле 13 стоят БИК банков, это справочник банков"));
        if (!mostly(count_of(first, [](const Row& r) { return has_letter(r.cell(3)); }), first.size()))
            refuse(src, directory, QStringLiteral("в поле 4 нет фамилий"));
        // Every stored row gets the same list date, taken from the file name.
        const QDate listDate = list_date(path, clock_.today());

        deleteAll(tr, QStringLiteral("TERR"));
        Query insert(tr, QStringLiteral("INSERT INTO TERR (FIO,BDATE,ADR,DT) VALUES (:FIO,:BDATE,:ADR,:DT)"));
        Pace pace(*this, QStringLiteral("TERR"), src.lastRow());
        Row row;
        qint64 count = 0, nameless = 0;
        while (src.next(row)) {
            const QString fio = capitalize(row.cell(3).trimmed());
            // A record without a name after trimming is skipped and counted, and its count is
            // reported in the message.
            if (fio.isEmpty()) {
                ++nameless;
                continue;
            }
            insert.setParam(QStringLiteral("FIO"), fio);
            insert.setParam(QStringLiteral("BDATE"), row.cell(14));
            insert.setParam(QStringLiteral("ADR"), row.cell(8));
            insert.setParam(QStringLiteral("DT"), listDate);
            run_record(insert, src, row.number);
            pace.stored(++count, row.number);
        }
        QString message = QStringLiteral("Импортировано %1 террористов.").arg(count);
        if (nameless > 0)
            message += QStringLiteral("\nПропущено записей без ФИО: %1.").arg(nameless);
        return message;
    }, {QStringLiteral("TERR")});
}

DirectoryImportResult DirectoryImport::importOktmo(const QString& path)
{
    const QString directory = QStringLiteral("справочник ОКТМО");
    return run(directory, [&](Transaction& tr) {
        log_.writelog(QStringLiteral("Импорт справочника ОКТМО"));
        // `open_rows` decides the reader from the file. A DBF is refused because this directory is
        // expected as a workbook.
        std::unique_ptr<RowSource> src = open_rows(path);
        if (dynamic_cast<DbfReader*>(src.get()))
            refuse(*src, directory, QStringLiteral("это таблица DBF, а не книга Excel"));

        // the directory goes on to the next sheet while a sheet is used beyond kSheetContinues rows, up to
        // the workbook's last sheet
        int sheets = 1;
        std::vector<qint64> lastRows;
        // Takes sheet after sheet while the current sheet's last row is above `kSheetContinues`.
        // It stops at the first sheet at or below that limit, or at the workbook's last sheet.
        for (int n = 0;; ++n) {
            src->selectSheet(n);
            lastRows.push_back(src->lastRow());
            if (lastRows.back() <= kSheetContinues || n + 1 >= src->sheetCount()) {
                sheets = n + 1;
                break;
            }
        }
        qint64 total = 0;
        for (int n = 0; n < sheets; ++n)
            total += n + 1 < sheets ? qMin<qint64>(kSheetRows, lastRows[size_t(n)]) : lastRows[size_t(n)];

        deleteAll(tr, QStringLiteral("OKTMO"));
        Query insert(tr, QStringLiteral("insert into OKTMO (OKATO, OKTMO, OKTMO2) values (:OKATO, :OKTMO, :OKTMO2)  "));
        Pace pace(*this, QStringLiteral("OKTMO"), total);
        qint64 count = 0, position = 0;
        QStringList cutLines;
        for (int n = 0; n < sheets; ++n) {
            src->selectSheet(n);
            // Earlier sheets are read only up to `kSheetRows`; the last sheet is read through its
            // last row.
            const qint64 limit = n + 1 < sheets ? kSheetRows : lastRows[size_t(n)];
            qint64 cut = 0;
            Row row;
            while (src->next(row)) {
                // A row counts when column 5 holds exactly 11 characters. Rows without that are
                // headers or gaps and are passed over silently.
                const bool code = row.cell(4).size() == 11;
                // Coded rows beyond the limit are not stored, but they are counted and reported
                // for each sheet.
                if (row.number > limit) {
                    if (code)
                        ++cut;
                    continue;
                }
                if (!code)
                    continue;
                insert.setParam(QStringLiteral("OKATO"), row.cell(4));
                insert.setParam(QStringLiteral("OKTMO"), row.cell(5));
                insert.setParam(QStringLiteral("OKTMO2"), row.cell(9));
                run_record(insert, *src, row.number);
                ++count;
                // The gauge position runs across sheets by adding the limits of the sheets before
                // this one.
                pace.stored(count, position + row.number);
                if (count % 1000 == 0)
                    log_.writelog(QStringLiteral("%1 записей.").arg(count));
            }
            position += limit;
            if (cut > 0) {
                cutLines << QStringLiteral("Лист %1: за строкой %2 пропущено %3 строк с кодом ОКАТО.").arg(n + 1).arg(limit).arg(cut);
                log_.writelog(cutLines.last());
            }
        }
        // No row with a code at all means the file is not this directory, and the deletion is
        // rolled back with it.
        if (count == 0)
            refuse(*src, directory, QStringLiteral("в столбце 5 нет 11-значных кодов ОКАТО"));
        return (QStringList{QStringLiteral("Импортировано %1 записей ОКТМО.").arg(count)} + cutLines).join(QLatin1Char('\n'));
    }, {QStringLiteral("OKTMO")});
}

} // namespace kvp::import
