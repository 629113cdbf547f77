// The database layer against the bare Firebird C API doing the same work, on one embedded database:
//  (a) 100,000 inserts into PAYMENTS with one prepared statement and one commit;
//  (b) lookups of one LS row by NOM_AB and KOD_SRV among 1,000,000 rows with a prepared statement.
// Prints wall and processor times and the ratios layer / bare, gated on processor time (the database is
// made as kvp-db makes it, forced writes included).
//   bench_db [WORKDIR] [--rows N] [--lookups N]
#include "db/database.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ibase.h>
#include <random>
#include <string>
#include <vector>
#include <ctime>

using namespace kvp::db;

using Clock = std::chrono::steady_clock;

namespace {
// Processor time of the process (the embedded engine works in it): the figure the ratios are gated on,
// since wall time swings with what else the machine runs.
double cpu_s()
{
    // Seconds and nanoseconds are combined into seconds as a double.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}
// The lookup runs store processor microseconds per lookup here instead of seconds.
double g_cpu = 0; // processor time of the last timed run, seconds
// A status vector reports an error when its first word is 1 and the second is nonzero; only the
// first message is interpreted, and the whole process exits with status 1.
void check(const ISC_STATUS* st)
{
    if (st[0] == 1 && st[1]) {
        char buf[512];
        const ISC_STATUS* p = st;
        fb_interpret(buf, sizeof buf, &p);
        std::fprintf(stderr, "Firebird: %s\n", buf);
        std::exit(1);
    }
}

// A bare attachment and transaction with the same parameters the layer uses.
struct Bare {
    // The constructor attaches and starts the transaction; a successful commit clears tr, so the
    // destructor rolls back only a transaction that was never committed.
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    ISC_STATUS_ARRAY st;
    explicit Bare(const std::string& path)
    {
        // Builds the attachment parameter block: a version byte, then for each item a tag, one
        // length byte and the value, so each value must be shorter than 256 bytes.
        std::string dpb;
        dpb.push_back(isc_dpb_version1);
        auto add = [&](char tag, const std::string& v) { dpb.push_back(tag); dpb.push_back(static_cast<char>(v.size())); dpb += v; };
        add(isc_dpb_user_name, "SYSDBA");
        add(isc_dpb_password, "x");
        add(isc_dpb_lc_ctype, "UTF8");
        isc_attach_database(st, 0, path.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
        check(st);
        static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
        isc_start_transaction(st, &tr, 1, &db, static_cast<unsigned short>(sizeof tpb), tpb);
        check(st);
    }
    ~Bare()
    {
        if (tr)
            isc_rollback_transaction(st, &tr);
        isc_detach_database(st, &db);
    }
    void commit()
    {
        isc_commit_transaction(st, &tr);
        check(st);
    }
};

// The memory layout of a SQL_VARYING value: a 2-byte length followed by the bytes; every string
// bound through it must fit in 64 bytes.
struct VarText {
    short len;
    char data[64];
};

// Points the variable at buf, with its actual length as sqllen; OR-ing in 1 marks it nullable, so
// the engine reads the indicator, which is set to 0 for not null.
void setText(XSQLVAR& v, VarText& buf, short& ind, const std::string& s)
{
    buf.len = static_cast<short>(s.size());
    std::memcpy(buf.data, s.data(), s.size());
    v.sqltype = SQL_VARYING | 1;
    v.sqlsubtype = 4;
    v.sqllen = static_cast<short>(s.size());
    v.sqldata = reinterpret_cast<char*>(&buf);
    v.sqlind = &ind;
    ind = 0;
}

// The same insert as kInsertNamed, with positional markers for the bare API and named ones for the
// layer.
const char* kInsert = "INSERT INTO PAYMENTS (UID, SUM_PRIH, OPER_NOM, SMENA_NOM, KOD_SRV, FIO) VALUES (?, ?, ?, ?, ?, ?)";
const char* kInsertNamed =
    "INSERT INTO PAYMENTS (UID, SUM_PRIH, OPER_NOM, SMENA_NOM, KOD_SRV, FIO) VALUES (:UID, :SUM_PRIH, :OPER_NOM, :SMENA_NOM, :KOD_SRV, :FIO)";

// The timed part is the execute loop plus the single commit; allocation, preparation in dialect 3
// and the description of the six parameters come before the clock starts.
double bareInserts(const std::string& path, int n)
{
    Bare b(path);
    isc_stmt_handle stmt = 0;
    isc_dsql_allocate_statement(b.st, &b.db, &stmt);
    check(b.st);
    isc_dsql_prepare(b.st, &b.tr, &stmt, 0, kInsert, 3, nullptr);
    check(b.st);
    XSQLDA* in = static_cast<XSQLDA*>(calloc(1, XSQLDA_LENGTH(6)));
    in->version = SQLDA_VERSION1;
    in->sqln = 6;
    isc_dsql_describe_bind(b.st, &stmt, 1, in);
    check(b.st);
    VarText uid, oper, smena, srv, fio;
    short ind[6] = {0};
    ISC_INT64 sum = 0;
    const auto t0 = Clock::now();
    const double c0 = cpu_s();
    for (int i = 0; i < n; ++i) {
        setText(in->sqlvar[0], uid, ind[0], std::string("b").append(std::to_string(i)));
        sum = 10000 + i;
        // The amount is bound as a 64-bit integer with scale -2, so 10,000 + i means 100.00 plus i
        // kopecks; for example i = 5 gives 100.05, the same value the layer binds with
        // Money::fromKopecks.
        in->sqlvar[1].sqltype = SQL_INT64 | 1;
        in->sqlvar[1].sqlscale = -2;
        in->sqlvar[1].sqllen = 8;
        in->sqlvar[1].sqldata = reinterpret_cast<char*>(&sum);
        in->sqlvar[1].sqlind = &ind[1];
        setText(in->sqlvar[2], oper, ind[2], "2");
        setText(in->sqlvar[3], smena, ind[3], "1001");
        setText(in->sqlvar[4], srv, ind[4], "101");
        setText(in->sqlvar[5], fio, ind[5], "Иванов Иван Иванович");
        isc_dsql_execute(b.st, &b.tr, &stmt, 1, in);
        check(b.st);
    }
    // The commit is inside the timed section, as in the layer run.
    b.commit();
    g_cpu = cpu_s() - c0;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    isc_dsql_free_statement(b.st, &stmt, DSQL_drop);
    free(in);
    return s;
}

// The same rows, with the same amounts, through one named statement prepared once; as in the bare
// run, timing starts after preparation and includes the commit.
double layerInserts(const QString& path, int n)
{
    Database db;
    db.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
    Query q(db.main(), QString::fromLatin1(kInsertNamed));
    q.prepare();
    const QString fio = QString::fromUtf8("Иванов Иван Иванович");
    const auto t0 = Clock::now();
    const double c0 = cpu_s();
    for (int i = 0; i < n; ++i) {
        q.setParam(QStringLiteral("UID"), QStringLiteral("l%1").arg(i));
        q.setParam(QStringLiteral("SUM_PRIH"), Money::fromKopecks(10000 + i));
        q.setParam(QStringLiteral("OPER_NOM"), QStringLiteral("2"));
        q.setParam(QStringLiteral("SMENA_NOM"), QStringLiteral("1001"));
        q.setParam(QStringLiteral("KOD_SRV"), QStringLiteral("101"));
        q.setParam(QStringLiteral("FIO"), fio);
        q.execute();
    }
    db.main().commit();
    g_cpu = cpu_s() - c0;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Untimed setup through the bare API. Row i gets LS_ID i + 1, KOD_SRV 100 + i % 20 and NOM_AB
// 5000000 + i / 20, so each NOM_AB has 20 rows, one per service; for example i = 45 gives LS_ID
// 46, NOM_AB 5000002, KOD_SRV 105 and SUM_USL 0.45.
void fillAccounts(const std::string& path, int rows)
{
    Bare b(path);
    isc_stmt_handle stmt = 0;
    isc_dsql_allocate_statement(b.st, &b.db, &stmt);
    check(b.st);
    const char* sql = "INSERT INTO LS (LS_ID, KOD_SRV, NOM_AB, SUM_USL, TXT_USL) VALUES (?, ?, ?, ?, ?)";
    isc_dsql_prepare(b.st, &b.tr, &stmt, 0, sql, 3, nullptr);
    check(b.st);
    XSQLDA* in = static_cast<XSQLDA*>(calloc(1, XSQLDA_LENGTH(5)));
    in->version = SQLDA_VERSION1;
    in->sqln = 5;
    isc_dsql_describe_bind(b.st, &stmt, 1, in);
    check(b.st);
    VarText id, srv, ab, txt;
    short ind[5] = {0};
    ISC_INT64 sum = 0;
    for (int i = 0; i < rows; ++i) {
        setText(in->sqlvar[0], id, ind[0], std::to_string(i + 1));
        setText(in->sqlvar[1], srv, ind[1], std::to_string(100 + i % 20));
        setText(in->sqlvar[2], ab, ind[2], std::to_string(5000000 + i / 20));
        sum = i;
        in->sqlvar[3].sqltype = SQL_INT64 | 1;
        in->sqlvar[3].sqlscale = -2;
        in->sqlvar[3].sqllen = 8;
        in->sqlvar[3].sqldata = reinterpret_cast<char*>(&sum);
        in->sqlvar[3].sqlind = &ind[3];
        setText(in->sqlvar[4], txt, ind[4], "Долг за услуги");
        isc_dsql_execute(b.st, &b.tr, &stmt, 1, in);
        check(b.st);
    }
    b.commit();
    isc_dsql_free_statement(b.st, &stmt, DSQL_drop);
    free(in);
}

const char* kLookup = "SELECT LS_ID, SUM_USL, TXT_USL FROM LS WHERE NOM_AB=? AND KOD_SRV=?";
const char* kLookupNamed = "SELECT LS_ID, SUM_USL, TXT_USL FROM LS WHERE NOM_AB=:NOM_AB AND KOD_SRV=:KOD_SRV";

// The fixed seed gives both runs the same keys in the same order; each key is derived from a row
// index with fillAccounts' formula, so it names a row that exists whenever rows matches the filled
// table.
std::vector<std::pair<std::string, std::string>> lookupKeys(int rows, int n)
{
    std::mt19937 rng(42);
    std::vector<std::pair<std::string, std::string>> keys;
    for (int k = 0; k < n; ++k) {
        const int i = static_cast<int>(rng() % static_cast<unsigned>(rows));
        keys.emplace_back(std::to_string(5000000 + i / 20), std::to_string(100 + i % 20));
    }
    return keys;
}

// Takes the vector by value and sorts the copy; for an even size it picks the upper middle value,
// for example index 2 of 4.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Output buffers get sqllen + 2 bytes so varying columns fit with their length prefix; the
// column-1 value is read as a raw 64-bit integer and summed into check_sum, which main compares
// with the layer's kopeck sum.
double bareLookups(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys, long long& check_sum)
{
    Bare b(path);
    isc_stmt_handle stmt = 0;
    isc_dsql_allocate_statement(b.st, &b.db, &stmt);
    check(b.st);
    XSQLDA* out = static_cast<XSQLDA*>(calloc(1, XSQLDA_LENGTH(3)));
    out->version = SQLDA_VERSION1;
    out->sqln = 3;
    isc_dsql_prepare(b.st, &b.tr, &stmt, 0, kLookup, 3, out);
    check(b.st);
    std::vector<std::string> buf(3);
    short oind[3];
    for (int i = 0; i < 3; ++i) {
        buf[i].assign(out->sqlvar[i].sqllen + 2, '\0');
        out->sqlvar[i].sqldata = buf[i].data();
        out->sqlvar[i].sqlind = &oind[i];
    }
    XSQLDA* in = static_cast<XSQLDA*>(calloc(1, XSQLDA_LENGTH(2)));
    in->version = SQLDA_VERSION1;
    in->sqln = 2;
    isc_dsql_describe_bind(b.st, &stmt, 1, in);
    check(b.st);
    VarText ab, srv;
    short ind[2];
    std::vector<double> times;
    times.reserve(keys.size());
    const double c0 = cpu_s();
    for (const auto& k : keys) {
        // Each lookup's wall time covers binding, execution, the fetch of at most one row and
        // closing the cursor.
        const auto t0 = Clock::now();
        setText(in->sqlvar[0], ab, ind[0], k.first);
        setText(in->sqlvar[1], srv, ind[1], k.second);
        isc_dsql_execute(b.st, &b.tr, &stmt, 1, in);
        check(b.st);
        // A return of 0 means a row was fetched; only the first row is read.
        if (isc_dsql_fetch(b.st, &stmt, 1, out) == 0) {
            ISC_INT64 sum;
            std::memcpy(&sum, out->sqlvar[1].sqldata, 8);
            check_sum += sum;
        }
        // Closing the cursor keeps the prepared statement, so it can be executed again with the
        // next key.
        isc_dsql_free_statement(b.st, &stmt, DSQL_close);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // Example: 0.4 s of processor time over 20,000 lookups stores 20 us.
    g_cpu = (cpu_s() - c0) * 1e6 / static_cast<double>(keys.size());
    isc_dsql_free_statement(b.st, &stmt, DSQL_drop);
    free(in);
    free(out);
    return median(times);
}

// Keys are converted to QString before the clock starts, so the conversion is not counted; each
// lookup opens, reads the first row if any and closes the same prepared query.
double layerLookups(const QString& path, const std::vector<std::pair<std::string, std::string>>& keys, long long& check_sum)
{
    Database db;
    db.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
    Query q(db.main(), QString::fromLatin1(kLookupNamed));
    q.prepare();
    std::vector<QString> ab, srv;
    for (const auto& k : keys) {
        ab.push_back(QString::fromStdString(k.first));
        srv.push_back(QString::fromStdString(k.second));
    }
    std::vector<double> times;
    times.reserve(keys.size());
    const double c0 = cpu_s();
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto t0 = Clock::now();
        q.setParam(QStringLiteral("NOM_AB"), ab[i]);
        q.setParam(QStringLiteral("KOD_SRV"), srv[i]);
        q.open();
        if (!q.eof())
            check_sum += q.amount(1).kopecks();
        q.close();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    g_cpu = (cpu_s() - c0) * 1e6 / static_cast<double>(keys.size());
    return median(times);
}
} // namespace

// Recognised options take the next argument; any other argument becomes the work folder, so the
// last such argument wins.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int inserts = 100000, rows = 1000000, lookups = 20000;
    QString work;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size()) rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--inserts") && i + 1 < args.size()) inserts = args[++i].toInt();
        else if (args[i] == QLatin1String("--lookups") && i + 1 < args.size()) lookups = args[++i].toInt();
        else work = args[i];
    }
    // The temporary folder is always created, but is used only when no work folder was given.
    QTemporaryDir tmp;
    if (work.isEmpty())
        work = tmp.path();
    // One empty database is made, and every test works on a fresh copy of it, so all of them start
    // from the same schema.
    const QString empty = QDir(work).filePath(QStringLiteral("bench_empty.fdb"));
    QFile::remove(empty);
    SchemaInstaller::create(empty, QStringLiteral("SYSDBA"), QStringLiteral("x"), false);
    // The old copy is removed first, because QFile::copy does not overwrite an existing file.
    auto copy = [&](const QString& name) {
        const QString p = QDir(work).filePath(name);
        QFile::remove(p);
        QFile::copy(empty, p);
        return p;
    };

    // (a) inserts: alternate the two on fresh copies, best of two rounds each
    double bare = 1e9, layer = 1e9, bareCpu = 1e9, layerCpu = 1e9;
    // Bare and layer alternate on fresh copies; the minimum wall and processor times are each kept
    // separately over the two rounds.
    for (int round = 0; round < 2; ++round) {
        bare = std::min(bare, bareInserts(copy(QStringLiteral("bench_a_bare.fdb")).toStdString(), inserts));
        bareCpu = std::min(bareCpu, g_cpu);
        layer = std::min(layer, layerInserts(copy(QStringLiteral("bench_a_layer.fdb")), inserts));
        layerCpu = std::min(layerCpu, g_cpu);
    }
    std::printf("(a) %d inserts, one prepared statement, one commit: bare %.3f s (%.0f/s, processor %.3f s), layer %.3f s "
                "(%.0f/s, processor %.3f s), processor-time ratio %.3f (target <= 1.15; wall-time ratio %.3f)\n",
                inserts, bare, inserts / bare, bareCpu, layer, inserts / layer, layerCpu, layerCpu / bareCpu, layer / bare);

    // (b) lookups among `rows` accounts
    const QString accounts = copy(QStringLiteral("bench_b.fdb"));
    // Both sides look up in this one filled file.
    fillAccounts(accounts.toStdString(), rows);
    const auto keys = lookupKeys(rows, lookups);
    long long s1 = 0, s2 = 0;
    // The first bare pass only loads pages into the cache; its sum is discarded.
    bareLookups(accounts.toStdString(), keys, s1); // warm the cache
    s1 = 0;
    double mb = 1e9, ml = 1e9, cb = 1e9, cl = 1e9;
    for (int round = 0; round < 2; ++round) {
        // Sums are reset each round, so the comparison uses the last round's sums.
        s1 = s2 = 0;
        mb = std::min(mb, bareLookups(accounts.toStdString(), keys, s1));
        cb = std::min(cb, g_cpu);
        ml = std::min(ml, layerLookups(accounts, keys, s2));
        cl = std::min(cl, g_cpu);
    }
    std::printf("(b) %d lookups among %d LS rows: median bare %.2f us, layer %.2f us; processor time per lookup bare "
                "%.2f us, layer %.2f us, processor-time ratio %.3f (target <= 1.5; wall-time ratio %.3f)%s\n",
                lookups, rows, mb, ml, cb, cl, cl / cb, ml / mb, s1 == s2 ? "" : "  RESULTS DIFFER");
    // The databases are removed from the work folder even when it was given on the command line.
    for (const char* f : {"bench_empty.fdb", "bench_a_bare.fdb", "bench_a_layer.fdb", "bench_b.fdb"})
        QFile::remove(QDir(work).filePath(QString::fromLatin1(f)));
    // The exit status is 1 when the two sides summed different amounts.
    return s1 == s2 ? 0 : 1;
}
