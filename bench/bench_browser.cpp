// The table browser on a database of 1,000,000 clients, addresses and accounts (bench/million_rows.h),
// with forced writes as made: the accounts list's first screen, Ctrl+End, ten screens read, a search that
// hits within 200,000 rows and one that misses, sorting by an indexed and an unindexed column, the
// value picker over the clients (whole and filtered), and the two clean-ups: "Удалить дубли адресов" with
// 1,000 duplicate flats among the million addresses, "Сократить ФИО в БД" on a database of 100,000
// clients (names.fdb, copied afresh for each run). The databases are generated once into the work folder
// (default /tmp/kvp-bench-browser) and reused by later runs; the browser's schema scripts are applied to
// one made before them.
//   bench_browser [--workdir DIR] [--rows N] [benchmark options]
// Targets: first screen, Ctrl+End and an indexed sort < 200 ms; a hit < 300 ms, a miss < 1.5 s; the
// picker's first screen < 0.5 s; memory growth after ten screens < 50 MB (printed once); 1,000 duplicate
// flats <= 1 min; "Сократить ФИО" on 100,000 clients <= 2 min.
#include "admin/directory_cleanup.h"
#include "admin/record_editor.h"
#include "admin/table_browser.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "db/script_runner.h"
#include "million_rows.h"
#include "util/log.h"
#include "widgets/value_picker_logic.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace kvp::admin;
using namespace kvp::db;
using namespace kvp::util;
using namespace kvp::widgets;

namespace {

kvp::bench::MillionRowsBench g_bench{QStringLiteral("/tmp/kvp-bench-browser")};

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

bool exists(Database& db, const QString& sql)
{
    Query q(db.main(), sql);
    q.open();
    const bool found = !q.eof();
    q.close();
    db.main().commit();
    return found;
}

// The browser's schema scripts on a database generated before them.
void applyBrowserScripts(Database& db)
{
    const struct {
        const char* script;
        const char* index;
    } scripts[] = {{"084_browser_orders.sql", "IX_LS_DESC"}, {"085_client_picker.sql", "IX_IDNTF_UPPER_FIO"},
                   {"090_browser_sorts.sql", "IX_LS_SUM_USL"}};
    for (const auto& s : scripts) {
        if (exists(db, QStringLiteral("SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = '%1'").arg(QLatin1String(s.index))))
            continue;
        QFile f(QDir(SchemaInstaller::schemaFolder()).filePath(QLatin1String(s.script)));
        f.open(QIODevice::ReadOnly);
        LongStatements bound(db, std::chrono::milliseconds(0));
        const ScriptResult r = ScriptRunner(db).run(QString::fromUtf8(f.readAll()));
        std::fprintf(stderr, "%s: %s\n", s.script, r.ok ? "applied" : qPrintable(r.error));
    }
}

struct World {
    Database db;
    std::unique_ptr<Log> log;
    std::unique_ptr<DbUtils> utils;
    World()
    {
        db.attach(QDir(g_bench.dir).filePath(QStringLiteral("browser.fdb")), QStringLiteral("SYSDBA"), QStringLiteral("x"));
        log = std::make_unique<Log>(QDir(g_bench.dir).filePath(QStringLiteral("log")));
        utils = std::make_unique<DbUtils>(db, *log);
        utils->setOperatorSource([] { return QStringLiteral("1"); });
        applyBrowserScripts(db);
    }
    static World& get()
    {
        static World w;
        return w;
    }
};

void BM_AccountsFirstScreen(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        TableBrowser b(w.db, *w.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
        b.open();
        benchmark::DoNotOptimize(b.model().rows());
    }
}

void BM_AccountsCtrlEnd(benchmark::State& state)
{
    World& w = World::get();
    TableBrowser b(w.db, *w.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
    b.open();
    for (auto _ : state) {
        b.openAtEnd();
        benchmark::DoNotOptimize(b.model().rows());
    }
}

void BM_AccountsTenScreens(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        const long before = residentKb();
        TableBrowser b(w.db, *w.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
        b.open();
        for (int i = 0; i < 10; ++i)
            b.model().readMore();
        state.counters["growth_MB"] = static_cast<double>(residentKb() - before) / 1024.0;
    }
}

void BM_SearchHitWithin200k(benchmark::State& state)
{
    World& w = World::get();
    TableBrowser b(w.db, *w.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
    b.open();
    // the row about 190,000 rows on in key order, by its account number (3) or its client's name (0)
    const int column = static_cast<int>(state.range(0));
    const QString wanted = column == 0 ? QStringLiteral("Клиент%1 ").arg(qMin(190001, g_bench.rows - 1))
                                       : QStringLiteral("A%1").arg(qMin(190000, g_bench.rows - 1));
    for (auto _ : state) {
        b.open();
        if (b.search(column, -1, wanted) < 0)
            state.SkipWithError("not found");
    }
}

void BM_SearchMiss(benchmark::State& state)
{
    World& w = World::get();
    TableBrowser b(w.db, *w.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
    b.open();
    for (auto _ : state) {
        if (b.search(static_cast<int>(state.range(0)), -1, QStringLiteral("НЕТ ТАКОГО")) != -1)
            state.SkipWithError("unexpected hit");
    }
}

void BM_SortIndexed(benchmark::State& state)
{
    World& w = World::get();
    TableBrowser b(w.db, *w.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
    b.open();
    for (auto _ : state)
        b.sortBy(static_cast<int>(state.range(0)));
}

// The client picker's first screen: whole (0) and filtered by a name typed in small letters (1; the names
// are stored capitalised).
void BM_ClientPicker(benchmark::State& state)
{
    World& w = World::get();
    const TableMetadata ls = TableMetadata::read(w.db.main(), QStringLiteral("LS"));
    const QString sql = RecordEditor::pickerSql(*ls.column(QStringLiteral("CLNT_ID")));
    for (auto _ : state) {
        ValuePickerLogic picker(w.db.main(), sql);
        picker.open();
        if (state.range(0) == 1)
            picker.setFilter(QStringLiteral("клиент4999"));
        if (picker.model().rows() == 0)
            state.SkipWithError("nothing found");
    }
    w.db.main().commit();
}

// 1,000 duplicates of addresses spread over the million (a NULL block where the address has ''), each
// with the account of its address moved to it; the clean-up moves the accounts back and deletes them.
void BM_RemoveDuplicateFlats(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        state.PauseTiming();
        {
            LongStatements bound(w.db, std::chrono::milliseconds(0));
            w.db.main().executeImmediate(QStringLiteral(R"(
EXECUTE BLOCK AS
  DECLARE I INTEGER = 0; DECLARE ID VARCHAR(16); DECLARE DUP VARCHAR(16);
BEGIN
  WHILE (I < 1000) DO BEGIN
    ID = 2000000 + MOD(I * 997, %1);
    DUP = '8' || ID;
    INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KORP, KV, BLD, ADR_TXT)
      SELECT :DUP, CLNT_ID, CODE, DOM, NULL, KV, BLD, ADR_TXT FROM ADR WHERE ADR_ID = :ID;
    UPDATE LS SET ADR_ID = :DUP WHERE LS_ID = :ID;
    I = I + 1;
  END
END)")
                                                     .arg(g_bench.rows));
            w.db.main().commit();
        }
        state.ResumeTiming();
        DirectoryCleanup cleanup(w.db, *w.utils, *w.log);
        const int deleted = cleanup.removeDuplicateAddresses();
        if (deleted != 1000)
            state.SkipWithError(qPrintable(QStringLiteral("deleted %1").arg(deleted)));
    }
}

// "Сократить ФИО в БД" on 100,000 clients: 90,000 full names renamed to surname and initials, and 1,000
// clients merged into the client with their short name at the same address.
void BM_ShortenNames(benchmark::State& state)
{
    const int clients = 100000;
    const QString made = kvp::bench::million_rows_database(g_bench.dir, QStringLiteral("names.fdb"), clients);
    const QString work = QDir(g_bench.dir).filePath(QStringLiteral("names-run.fdb"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(work);
        QFile::copy(made, work);
        Database db;
        db.attach(work, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        Log log(QDir(g_bench.dir).filePath(QStringLiteral("log")));
        DbUtils utils(db, log);
        utils.setOperatorSource([] { return QStringLiteral("1"); });
        db.main().executeImmediate(QStringLiteral(R"(
EXECUTE BLOCK AS
  DECLARE I INTEGER = 0; DECLARE ID VARCHAR(8);
BEGIN
  WHILE (I < 10000) DO BEGIN
    ID = 2000000 + I;
    INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('M' || :I, 'Петров' || :I || ' Иван Петрович');
    INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KORP, KV, BLD, ADR_TXT)
      SELECT 'M' || :I, 'M' || :I, CODE, DOM, KORP, KV, BLD, ADR_TXT FROM ADR WHERE ADR_ID = :ID;
    INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, SUM_USL) VALUES ('M' || :I, 'M' || :I, 'M' || :I, '100', 'M' || :I, 0);
    I = I + 10;
  END
END)"));
        db.main().commit();
        state.ResumeTiming();
        DirectoryCleanup cleanup(db, utils, log);
        const auto plan = cleanup.planNames();
        if (!cleanup.shortenNames(plan))
            state.SkipWithError("failed");
        state.PauseTiming();
        state.counters["planned"] = static_cast<double>(plan.size());
        db.detach();
        QFile::remove(work);
        state.ResumeTiming();
    }
}

void apply(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(3); }

} // namespace

BENCHMARK(BM_AccountsFirstScreen)->Apply(apply);
BENCHMARK(BM_AccountsCtrlEnd)->Apply(apply);
BENCHMARK(BM_AccountsTenScreens)->Unit(benchmark::kMillisecond)->Iterations(1);
// searched columns: 3 the account number, 0 the client's name (joined)
BENCHMARK(BM_SearchHitWithin200k)->Arg(3)->Arg(0)->Apply(apply);
BENCHMARK(BM_SearchMiss)->Arg(3)->Arg(0)->Apply(apply);
// shown columns of LS by IFVIEW: 0 client (joined name), 1 address, 2 service, 3 account number, 4 amount, 5 period
BENCHMARK(BM_SortIndexed)->Arg(3)->Arg(4)->Arg(0)->Apply(apply);
BENCHMARK(BM_ClientPicker)->Arg(0)->Arg(1)->Apply(apply);
BENCHMARK(BM_RemoveDuplicateFlats)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ShortenNames)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return kvp::bench::run_million_rows_benchmarks(argc, argv, g_bench, QStringLiteral("browser.fdb"));
}
