// The street code, address and client lookups, warm (each statement already prepared), on a database
// of 1,000,000 clients, addresses and accounts and an address directory of about 100,000 streets in
// 3,100 localities and a city of 3,000 streets. The database is generated once into the work folder
// (default /tmp/kvp-bench-lookups) and reused by later runs; delete lookups.fdb to generate it anew.
//   bench_lookups [--workdir DIR] [--rows N] [benchmark options]
// Target: every lookup below 1 ms (median).
#include "db/database.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "import/address_lookup.h"
#include "million_rows.h"
#include "import/client_lookup.h"
#include "import/street_code_lookup.h"
#include "util/log.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kvp::db;
using namespace kvp::import;
using namespace kvp::util;

using kvp::import::AddressLookup;
using kvp::import::AddressRequest;
using kvp::import::ClientLookup;
using kvp::import::CommitPolicy;
using kvp::import::StreetAddress;
using kvp::import::StreetCodeLookup;

namespace {

// The shared settings: its dir is the work folder every path below is built in, and its rows is
// the number of generated clients that pick() draws from.
kvp::bench::MillionRowsBench g_bench{QStringLiteral("/tmp/kvp-bench-lookups")};
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("x");

QString dbPath() { return QDir(g_bench.dir).filePath(QStringLiteral("lookups.fdb")); }

// One attachment and one set of lookups for every benchmark, as the workstation holds them.
struct World {
    Database db;
    std::unique_ptr<Log> log;
    std::unique_ptr<StreetCodeLookup> streets;
    std::unique_ptr<AddressLookup> addresses;
    std::unique_ptr<ClientLookup> clients;
    // A fixed seed gives every run the same sequence of rows, so runs on the reused database
    // compare like with like.
    std::mt19937 rng{20240501};

    // The database must already be at dbPath() when the first benchmark calls get(): the
    // constructor attaches to it at once, and all three lookups are then made on that attachment.
    World()
    {
        db.attach(dbPath(), kUser, kPassword);
        log = std::make_unique<Log>(QDir(g_bench.dir).filePath(QStringLiteral("log")));
        streets = std::make_unique<StreetCodeLookup>(db.main(), QStringLiteral("1600000100000"));
        addresses = std::make_unique<AddressLookup>(db, *log, CommitPolicy::everyRecords(100));
        clients = std::make_unique<ClientLookup>(db, *log, CommitPolicy::everyRecords(100));
    }
    // An index in [0, rows), so rows must be positive. For example, with rows 1,000,000, a draw of
    // 1234567 gives row 234567.
    int pick() { return static_cast<int>(rng() % static_cast<unsigned>(g_bench.rows)); }
    static World& get()
    {
        // A function-local static, so the process has one World, built on first use. Every
        // benchmark calls get() before its timed loop, so the attach is never timed.
        static World w;
        return w;
    }
};

StreetAddress street(const QString& type, const QString& name, const QString& locality = QString(),
                     const QString& localityType = QString())
{
    StreetAddress a;
    a.streetType = type;
    a.street = name;
    a.locality = locality;
    a.localityType = localityType;
    return a;
}

// The untimed first find checks the code, and it also runs the lookup once before timing starts. A
// wrong code skips the benchmark instead of timing a wrong path.
void run_street(benchmark::State& state, const StreetAddress& a, const QString& expected)
{
    World& w = World::get();
    if (w.streets->find(a) != expected) {
        state.SkipWithError("unexpected street code");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(w.streets->find(a));
}

void BM_StreetInCity(benchmark::State& state)
{
    run_street(state, street(QStringLiteral("ул"), QStringLiteral("Городская 1500")), QStringLiteral("16000001000160000"));
}
void BM_StreetLaneWrittenAsStreet(benchmark::State& state)
{
    run_street(state, street(QStringLiteral("ул"), QStringLiteral("Липовый")), QStringLiteral("16000001000000400"));
}
void BM_StreetCommonNameInLocality(benchmark::State& state)
{
    run_street(state, street(QStringLiteral("ул"), QStringLiteral("Центральная"), QStringLiteral("Село 16055"), QStringLiteral("с")),
               QStringLiteral("16020000055000100"));
}
void BM_StreetNotFound(benchmark::State& state)
{
    // every retry: the name, without "-го", as ул, пер, проезд, мкр, кв-л, п
    run_street(state, street(QStringLiteral("ул"), QStringLiteral("8-го Нет Такой")), QString());
}

// Every tenth client has the short form with initials and the rest the full form. For example, 30
// gives "Петров30 И.П." and 31 gives "Клиент31 Иван Петрович". The client benchmarks expect client
// i to have the id 2000000 + i.
QString clientName(int i)
{
    return i % 10 == 0 ? QStringLiteral("Петров%1 И.П.").arg(i) : QStringLiteral("Клиент%1 Иван Петрович").arg(i);
}

AddressRequest addressOf(int i)
{
    AddressRequest r;
    // The street code puts i % 3000 + 100, padded to four digits, between the prefix and "00". For
    // example, with i = 1234567, 1234567 % 3000 = 1567 and +100 gives 1667, so the code is
    // "16000001000166700".
    r.code = QStringLiteral("16000001000%1").arg(i % 3000 + 100, 4, 10, QLatin1Char('0')) + QStringLiteral("00");
    // The house number is i / 3000 % 100 + 1, and the flat is i / 300000 + 1. For i = 1234567
    // these give house 12 and flat 5.
    r.dom = QString::number(i / 3000 % 100 + 1);
    r.kv = QString::number(i / 300000 + 1);
    r.sourceText = QStringLiteral("г Казань, ") + QString::number(i);
    return r;
}

void BM_ClientFound(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        state.PauseTiming();
        const int i = w.pick();
        const QString name = clientName(i);
        state.ResumeTiming();
        if (w.clients->findOrCreate(name, 1) != QString::number(2000000 + i))
            state.SkipWithError("client not found");
    }
}

void BM_ClientCreated(benchmark::State& state)
{
    World& w = World::get();
    // The static counter keeps names unique across repetitions. The process id keeps them unique
    // across runs on the same database.
    static qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("Новый Клиент %1 %2").arg(QCoreApplication::applicationPid()).arg(++n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.clients->findOrCreate(name, n)); // commits every 100th, as the import does
    }
    // Rolls back what is left uncommitted since the last commit. Records already committed stay in
    // the reused database.
    w.db.entry().rollback();
}

void BM_AddressOfClient(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        state.PauseTiming();
        const int i = w.pick();
        AddressRequest r = addressOf(i);
        // With the client given, the found address must have the client's own id as its adrId.
        r.client = QString::number(2000000 + i);
        state.ResumeTiming();
        if (w.addresses->findOrCreate(r, 1).adrId != r.client)
            state.SkipWithError("address not found");
    }
}

void BM_AddressByInitials(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        state.PauseTiming();
        // Rounds down to a multiple of 10, so the client is one that clientName gives the short
        // form with initials.
        const int i = w.pick() / 10 * 10;
        AddressRequest r = addressOf(i);
        r.initials = QStringLiteral("П.И.П.");
        state.ResumeTiming();
        if (w.addresses->findOrCreate(r, 1).client != QString::number(2000000 + i))
            state.SkipWithError("address not found by initials");
    }
}

void BM_AddressOfAnyClient(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        state.PauseTiming();
        const int i = w.pick();
        const AddressRequest r = addressOf(i);
        state.ResumeTiming();
        // Without a client, the only check is that some address is found.
        if (w.addresses->findOrCreate(r, 1).adrId.isEmpty())
            state.SkipWithError("address not found");
    }
}

void BM_AddressCreated(benchmark::State& state)
{
    World& w = World::get();
    static qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AddressRequest r = addressOf(w.pick());
        // A flat made of "Н" and the counter, with the process id as building, gives an address no
        // earlier call or run made, so each call creates one.
        r.kv = QStringLiteral("Н%1").arg(++n);
        r.korp = QString::number(QCoreApplication::applicationPid());
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.addresses->findOrCreate(r, n));
    }
    // As in BM_ClientCreated, this drops only what is still uncommitted.
    w.db.entry().rollback();
}

void apply(benchmark::internal::Benchmark* b)
{
    // Each benchmark runs five times and reports only the aggregates of those repetitions, in
    // microseconds.
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_StreetInCity)->Apply(apply);
BENCHMARK(BM_StreetLaneWrittenAsStreet)->Apply(apply);
BENCHMARK(BM_StreetCommonNameInLocality)->Apply(apply);
BENCHMARK(BM_StreetNotFound)->Apply(apply);
BENCHMARK(BM_ClientFound)->Apply(apply);
BENCHMARK(BM_ClientCreated)->Apply(apply);
BENCHMARK(BM_AddressOfClient)->Apply(apply);
BENCHMARK(BM_AddressByInitials)->Apply(apply);
BENCHMARK(BM_AddressOfAnyClient)->Apply(apply);
BENCHMARK(BM_AddressCreated)->Apply(apply);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Gets the command line and the database file name, and its result becomes the exit code.
    const int rc = kvp::bench::run_million_rows_benchmarks(argc, argv, g_bench, QStringLiteral("lookups.fdb"));
    return rc;
}
