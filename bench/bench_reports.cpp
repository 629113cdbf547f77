// The shift documents of a shift of 5,000 payments (each with its commission row) over 20 providers:
// the cash certificate on screen, the shift registry as text, and as a workbook (read and written).
//   bench_reports [--workdir DIR] [benchmark options]
// Targets (median): the certificate and the text registry below 300 ms each, the workbook below 2 s.
// The database is made anew in the work folder (default /tmp/kvp-bench-reports) at every run.
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "fiscal/fiscal_register_session.h"
#include "reports/cash_certificate.h"
#include "reports/registry_workbook.h"
#include "reports/shift_registry.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::fiscal;
using namespace kvp::reports;
using namespace kvp::util;

namespace {

// The work folder; main replaces it from --workdir before generate() runs, and dbPath(), World and
// the workbook path all read it when called, so it must be set before the first benchmark builds
// World.
QString g_dir = QStringLiteral("/tmp/kvp-bench-reports");
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("x");
// These two counts must match the 20 providers and 5,000 payments written by kShift, since every
// benchmark's size check is computed from them.
constexpr int kProviders = 20;
constexpr int kPayments = 5000;

// Computed on each call from g_dir, so it follows a --workdir given on the command line.
QString dbPath() { return QDir(g_dir).filePath(QStringLiteral("reports.fdb")); }

// 20 providers, every other one with a commission from the payer; shift "900001" of the demo cashier with
// 5,000 payments spread over them, each with its commission row, a client, an address and an account.
const char* kShift = R"(
EXECUTE BLOCK AS
  DECLARE I INTEGER; DECLARE P INTEGER; DECLARE S VARCHAR(16); DECLARE K VARCHAR(16);
BEGIN
  P = 0;
  WHILE (P < 20) DO BEGIN
    S = 'B' || LPAD(P, 2, '0'); K = 'C' || LPAD(P, 2, '0');
    INSERT INTO SERVICE (KOD_SRV, PRIM, KOMIS, ACCOUNT, KOD_K, IS_K, MIN_SUM, MAX_SUM)
      VALUES (:S, 'Поставщик ' || LPAD(:P, 2, '0'), IIF(MOD(:P, 2) = 0, 1.5, 0), '407028100000000' || LPAD(:P, 5, '0'),
              :K, '0', IIF(MOD(:P, 2) = 0, 10, 0), 0);
    INSERT INTO SERVICE (KOD_SRV, PRIM, KOMIS, ACCOUNT, IS_K, MIN_SUM, MAX_SUM)
      VALUES (:K, 'Комиссия за поставщика ' || LPAD(:P, 2, '0'), 0, '706018100000000' || LPAD(:P, 5, '0'), '1', 0, 0);
    INSERT INTO FLDNM (KOD_SRV, EXP1) VALUES (:S, 'Период|');
    P = P + 1;
  END
  INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM)
    VALUES ('900001', '2', '0101', '2024-03-14', '08:00:00', '2024-03-14', '20:00:00');
  I = 0;
  WHILE (I < 5000) DO BEGIN
    P = MOD(I, 20);
    INSERT INTO PAYMENTS (UID, KOD_SRV, SUM_PRIH, COM_UID, COM_TYPE, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, CLNT_ID,
                          FIO, ADR, AB_NOM, NDOC, EXP1)
      VALUES (5000000 + 2 * :I, 'B' || LPAD(:P, 2, '0'), 100 + MOD(:I, 900) + 0.25, 5000001 + 2 * :I,
              IIF(MOD(:P, 2) = 0, '1', '0'), '2024-03-14', '10:00:00', '2', '900001', '0101', '1',
              'Плательщик ' || :I || ' Иванович', 'Республика Татарстан, г. Казань, ул. Длинная, д. ' || :I || ', кв. 1',
              LPAD(:I, 8, '0'), :I, '032024');
    INSERT INTO PAYMENTS (UID, KOD_SRV, SUM_PRIH, COM_TYPE, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, CLNT_ID)
      VALUES (5000001 + 2 * :I, 'C' || LPAD(:P, 2, '0'), 10 + MOD(:I, 7), IIF(MOD(:P, 2) = 0, '1', '0'), '2024-03-14',
              '10:00:00', '2', '900001', '0101', '1');
    I = I + 1;
  END
END
)";

// Builds the database from nothing: any earlier file is removed, the schema is installed, and the
// whole shift is inserted with kShift and committed once, so the benchmarks read only committed
// rows.
void generate()
{
    QDir().mkpath(g_dir);
    QFile::remove(dbPath());
    SchemaInstaller::create(dbPath(), kUser, kPassword, true);
    Database db;
    db.attach(dbPath(), kUser, kPassword);
    db.main().executeImmediate(QString::fromUtf8(kShift));
    db.main().commit();
}

// Discards every message and answers every Yes/No question No.
class Silent : public UserDialogs {
public:
    void message(const QString&, const QString&, Icon) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// The cashier at a Windows-printer workstation, logged in, the shift chosen in the selector.
struct World {
    // Members are built in declaration order: clock must stay above log, whose initializer takes
    // its address, and reg is made in the constructor from ws, log, clock and dialogs.
    WorkingState ws;
    SystemClock clock;
    Log log{QDir(g_dir).filePath(QStringLiteral("log")), &clock};
    Silent dialogs;
    Database db;
    std::unique_ptr<FiscalRegisterSession> reg;
    ReportSelection sel;

    // A function-local static, built on first use by whichever benchmark runs first; by then main
    // has already called generate(), so the attach finds the file.
    static World& get()
    {
        static World w;
        return w;
    }
    World()
    {
        ws.fr_driver = 4;
        ws.work_folder = g_dir;
        ws.cur_oper_nom = QStringLiteral("2");
        ws.cur_role = QStringLiteral("2");
        ws.cur_podr = QStringLiteral("0101");
        reg = std::make_unique<FiscalRegisterSession>(ws, log, clock, dialogs);
        db.attach(dbPath(), kUser, kPassword);
        // The selection names shift 900001 on 2024-03-14, the shift and day kShift writes.
        sel.smena_nom = QStringLiteral("900001");
        sel.day = QDate(2024, 3, 14);
    }
};

// Each iteration builds the certificate's lines and checks their count: 7 + 20 + 20/2 + 16 = 53
// lines with the generated shift.
void BM_CashCertificate(benchmark::State& state)
{
    World& w = World::get();
    CashCertificate c(w.ws, w.db, *w.reg, w.log, w.clock);
    for (auto _ : state)
        if (c.lines(w.sel).size() != 7 + kProviders + kProviders / 2 + 16)
            state.SkipWithError("wrong number of lines");
}

// The text registry is expected to have 20 × 23 + 5,000 = 5,460 lines.
void BM_TextRegistry(benchmark::State& state)
{
    World& w = World::get();
    ShiftRegistry r(w.ws, w.db, w.clock);
    for (auto _ : state)
        if (r.lines(w.sel).size() != kProviders * 23 + kPayments)
            state.SkipWithError("wrong number of lines");
}

// Each iteration times both halves: reading the shift into a book with one group per provider (20
// expected) and writing it to registry.xlsx, overwriting the previous iteration's file.
void BM_WorkbookRegistry(benchmark::State& state)
{
    World& w = World::get();
    RegistryWorkbook r(w.ws, w.db, w.clock);
    const QString path = QDir(g_dir).filePath(QStringLiteral("registry.xlsx"));
    for (auto _ : state) {
        const RegistryWorkbook::Book book = r.read(w.sel);
        QString error;
        if (book.groups.size() != kProviders || !RegistryWorkbook::write(book, path, &error))
            state.SkipWithError("workbook not written");
    }
}

void apply(benchmark::internal::Benchmark* b)
{
    // Each benchmark runs 5 repetitions of exactly 3 iterations, and only the aggregates (mean,
    // median, deviation) are printed, in milliseconds.
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->Iterations(3);
}
BENCHMARK(BM_CashCertificate)->Apply(apply);
BENCHMARK(BM_TextRegistry)->Apply(apply);
BENCHMARK(BM_WorkbookRegistry)->Apply(apply);

} // namespace

// The order matters: --workdir is taken out before the benchmark library parses the arguments, the
// database is generated before any benchmark runs, and a DbError during generation ends the run
// with code 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // argv[0] is kept so that the library still gets the program name in the filtered list.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--workdir") && i + 1 < argc)
            g_dir = QString::fromLocal8Bit(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    // Initialize takes the count by pointer and may lower it as it consumes its own options.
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
