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

QString g_dir = QStringLiteral("/tmp/kvp-bench-lookups");
int g_rows = 1000000;
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("x");

QString dbPath() { return QDir(g_dir).filePath(QStringLiteral("lookups.fdb")); }

QString value(Database& db, const QString& sql)
{
    Query q(db.main(), sql);
    q.open();
    const QString v = q.eof() ? QString() : q.text(0);
    q.close();
    db.main().commit();
    return v;
}

// The directory: the demo city (Казань, 1600000100000) gets 3,000 more streets, numbered from 0100 on
// and typed ул / пер / проезд in turn; 31 regions get 100 localities each ("Село <region><nnn>", every
// tenth "Александровка"), each with 30 streets, ten of them with the common names below.
const char* kDirectory = R"(
EXECUTE BLOCK AS
  DECLARE R INTEGER; DECLARE L INTEGER; DECLARE S INTEGER; DECLARE LOC VARCHAR(13); DECLARE NM VARCHAR(100);
BEGIN
  S = 0;
  WHILE (S < 3000) DO BEGIN
    INSERT INTO KL_STRT (CODE, NAME, SOCR, OKATO)
      VALUES ('16000001000' || LPAD(:S + 100, 4, '0') || '00', 'Городская ' || :S,
              DECODE(MOD(:S, 3), 0, 'ул', 1, 'пер', 'проезд'), '92401000000');
    S = S + 1;
  END
  R = 16;
  WHILE (R < 80) DO BEGIN
    L = 1;
    WHILE (L <= 100) DO BEGIN
      LOC = LPAD(R, 2, '0') || '020000' || LPAD(L, 3, '0') || '00';
      NM = IIF(MOD(L, 10) = 0, 'Александровка', 'Село ' || (R * 1000 + L));
      INSERT INTO OKATO2 (CODE, NAME, SOCR) VALUES (:LOC, :NM, 'с');
      S = 1;
      WHILE (S <= 30) DO BEGIN
        NM = DECODE(S, 1, 'Центральная', 2, 'Садовая', 3, 'Школьная', 4, 'Молодежная', 5, 'Лесная',
                    6, 'Советская', 7, 'Новая', 8, 'Набережная', 9, 'Заречная', 10, 'Луговая',
                    'Улица ' || (R * 100000 + L * 100 + S));
        INSERT INTO KL_STRT (CODE, NAME, SOCR) VALUES (SUBSTRING(:LOC FROM 1 FOR 11) || LPAD(:S, 4, '0') || '00', :NM, 'ул');
        S = S + 1;
      END
      L = L + 1;
    END
    R = R + IIF(R = 16, 34, 1);
  END
END)";

// Clients, addresses and accounts FROM..TO-1: client i is "Клиент<i> Иван Петрович", every tenth
// "Петров<i> И.П." (a name stored as surname and initials); address i lies in one of the city's 3,000
// streets; account i of service 100 belongs to both.
QString peopleBlock(int from, int to)
{
    return QStringLiteral(R"(
EXECUTE BLOCK AS
  DECLARE I INTEGER = %1; DECLARE ID VARCHAR(8); DECLARE FIO VARCHAR(255);
BEGIN
  WHILE (I < %2) DO BEGIN
    ID = 2000000 + I;
    FIO = IIF(MOD(I, 10) = 0, 'Петров' || I || ' И.П.', 'Клиент' || I || ' Иван Петрович');
    INSERT INTO IDNTF (CLNT_ID, FIO, EMP_DOC) VALUES (:ID, :FIO, :ID);
    INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KORP, KV, BLD, ADR_TXT)
      VALUES (:ID, :ID, '16000001000' || LPAD(MOD(:I, 3000) + 100, 4, '0') || '00', MOD(:I / 3000, 100) + 1, '',
              :I / 300000 + 1, '', 'г Казань, ' || :I);
    INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, SUM_USL) VALUES (:ID, :ID, :ID, '100', 'A' || :I, 0);
    I = I + 1;
  END
END)")
        .arg(from)
        .arg(to);
}

void generate()
{
    QDir().mkpath(g_dir);
    if (QFile::exists(dbPath())) {
        Database db;
        db.attach(dbPath(), kUser, kPassword);
        if (value(db, QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'bench_rows'")) == QString::number(g_rows))
            return;
        db.detach();
        QFile::remove(dbPath());
    }
    std::fprintf(stderr, "Генерация базы %s (%d клиентов)...\n", qPrintable(dbPath()), g_rows);
    const auto t0 = std::chrono::steady_clock::now();
    SchemaInstaller::create(dbPath(), kUser, kPassword, true);
    Database db;
    db.attach(dbPath(), kUser, kPassword);
    db.main().executeImmediate(QString::fromUtf8(kDirectory));
    db.main().commit();
    const int chunk = 100000;
    for (int from = 0; from < g_rows; from += chunk) {
        db.main().executeImmediate(peopleBlock(from, qMin(g_rows, from + chunk)));
        db.main().commit();
        std::fprintf(stderr, "  %d\n", qMin(g_rows, from + chunk));
    }
    // keys past the generated ones; index statistics as a directory import leaves them
    db.main().executeImmediate(QStringLiteral("ALTER SEQUENCE \"clnt_id_gen\" RESTART WITH 9000000"));
    db.main().executeImmediate(QStringLiteral("ALTER SEQUENCE \"ADR_ID_GEN\" RESTART WITH 9000000"));
    db.main().commit();
    Query ix(db.main(), QStringLiteral("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME IN "
                                       "('KL_STRT', 'OKATO2', 'IDNTF', 'ADR', 'LS')"));
    QStringList names;
    for (ix.open(); !ix.eof(); ix.next())
        names << ix.text(0);
    ix.close();
    for (const QString& n : names)
        db.main().executeImmediate(QStringLiteral("SET STATISTICS INDEX ") + n);
    Query mark(db.main(), QStringLiteral("UPDATE OR INSERT INTO NSTR (NM, VL) VALUES ('bench_rows', :VL) MATCHING (NM)"));
    mark.setParam(QStringLiteral("VL"), QString::number(g_rows));
    mark.execute();
    db.main().commit();
    std::fprintf(stderr, "Готово за %.0f с\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// One attachment and one set of lookups for every benchmark, as the workstation holds them.
struct World {
    Database db;
    std::unique_ptr<Log> log;
    std::unique_ptr<StreetCodeLookup> streets;
    std::unique_ptr<AddressLookup> addresses;
    std::unique_ptr<ClientLookup> clients;
    std::mt19937 rng{20240501};

    World()
    {
        db.attach(dbPath(), kUser, kPassword);
        log = std::make_unique<Log>(QDir(g_dir).filePath(QStringLiteral("log")));
        streets = std::make_unique<StreetCodeLookup>(db.main(), QStringLiteral("1600000100000"));
        addresses = std::make_unique<AddressLookup>(db, *log, CommitPolicy::everyRecords(100));
        clients = std::make_unique<ClientLookup>(db, *log, CommitPolicy::everyRecords(100));
    }
    int pick() { return static_cast<int>(rng() % static_cast<unsigned>(g_rows)); }
    static World& get()
    {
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

QString clientName(int i)
{
    return i % 10 == 0 ? QStringLiteral("Петров%1 И.П.").arg(i) : QStringLiteral("Клиент%1 Иван Петрович").arg(i);
}

AddressRequest addressOf(int i)
{
    AddressRequest r;
    r.code = QStringLiteral("16000001000%1").arg(i % 3000 + 100, 4, 10, QLatin1Char('0')) + QStringLiteral("00");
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
    static qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("Новый Клиент %1 %2").arg(QCoreApplication::applicationPid()).arg(++n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.clients->findOrCreate(name, n)); // commits every 100th, as the import does
    }
    w.db.entry().rollback();
}

void BM_AddressOfClient(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        state.PauseTiming();
        const int i = w.pick();
        AddressRequest r = addressOf(i);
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
        r.kv = QStringLiteral("Н%1").arg(++n);
        r.korp = QString::number(QCoreApplication::applicationPid());
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.addresses->findOrCreate(r, n));
    }
    w.db.entry().rollback();
}

void apply(benchmark::internal::Benchmark* b)
{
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
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--workdir") && i + 1 < argc)
            g_dir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
            g_rows = std::atoi(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    try {
        generate();
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
