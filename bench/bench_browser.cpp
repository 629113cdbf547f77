// The table browser on a database of 1,000,000 clients, addresses and accounts (bench/million_rows.h),
// with forced writes as made: the accounts list's first screen, Ctrl+End, ten screens read, a search that
// hits within 200,000 rows and one that misses, sorting by an indexed and an unindexed column, and the
// value picker over the clients. The database is generated once into the work folder (default
// /tmp/kvp-bench-browser) and reused by later runs.
//   bench_browser [--workdir DIR] [--rows N] [benchmark options]
// Targets: first screen, Ctrl+End and an indexed sort < 200 ms; a hit < 300 ms, a miss < 1.5 s; the
// picker's first screen < 0.5 s; memory growth after ten screens < 50 MB (printed once).
#include "admin/record_editor.h"
#include "admin/table_browser.h"
#include "db/database.h"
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

struct World {
    Database db;
    std::unique_ptr<Log> log;
    World()
    {
        db.attach(QDir(g_bench.dir).filePath(QStringLiteral("browser.fdb")), QStringLiteral("SYSDBA"), QStringLiteral("x"));
        log = std::make_unique<Log>(QDir(g_bench.dir).filePath(QStringLiteral("log")));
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
    // the account number column, the row about 190,000 rows on in key order
    const int column = 3;
    const QString wanted = QStringLiteral("A%1").arg(qMin(190000, g_bench.rows - 1));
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
        if (b.search(3, -1, QStringLiteral("НЕТ ТАКОГО")) != -1)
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

void BM_ClientPickerFirstScreen(benchmark::State& state)
{
    World& w = World::get();
    const TableMetadata ls = TableMetadata::read(w.db.main(), QStringLiteral("LS"));
    const QString sql = RecordEditor::pickerSql(*ls.column(QStringLiteral("CLNT_ID")));
    for (auto _ : state) {
        ValuePickerLogic picker(w.db.main(), sql);
        picker.open();
        benchmark::DoNotOptimize(picker.model().rows());
    }
    w.db.main().commit();
}

void apply(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(3); }

} // namespace

BENCHMARK(BM_AccountsFirstScreen)->Apply(apply);
BENCHMARK(BM_AccountsCtrlEnd)->Apply(apply);
BENCHMARK(BM_AccountsTenScreens)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchHitWithin200k)->Apply(apply);
BENCHMARK(BM_SearchMiss)->Apply(apply);
// shown columns of LS by IFVIEW: 0 client (joined name), 1 address, 2 service, 3 account number, 4 amount, 5 period
BENCHMARK(BM_SortIndexed)->Arg(3)->Arg(4)->Arg(0)->Apply(apply);
BENCHMARK(BM_ClientPickerFirstScreen)->Apply(apply);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return kvp::bench::run_million_rows_benchmarks(argc, argv, g_bench, QStringLiteral("browser.fdb"));
}
