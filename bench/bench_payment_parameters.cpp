// Loading the payment parameters window, logic and widgets filled offscreen, on the database of
// 1,000,000 clients, addresses and accounts (million_rows.h, generated once into the work folder,
// default /tmp/kvp-bench-payment) with two more accounts: one with 10 meter reading slots (four meters,
// three of them with day, night and max values) and one account number in 3 rows (multi-account).
//   bench_payment_parameters [--workdir DIR] [--rows N] [benchmark options]
// Target: median below 30 ms for each opening.
#include "base/named_settings.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "million_rows.h"
#include "payment/payment_parameters.h"
#include "payment/payment_window.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QApplication>
#include <QDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace kvp::base;
using namespace kvp::payment;

using namespace kvp::db;
using namespace kvp::util;
using kvp::base::NamedSettings;
using kvp::base::WorkingState;
using kvp::payment::PaymentOpening;
using kvp::payment::PaymentParameters;
using kvp::payment::PaymentWindow;

namespace {

kvp::bench::MillionRowsBench g_bench{QStringLiteral("/tmp/kvp-bench-payment")};

// Nobody at the desk: messages are dropped, questions answered No.
class NoDialogs : public UserDialogs {
public:
    void message(const QString&, const QString&, Icon) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// The two accounts of the benchmark, written again on every run (keys of their own, outside the generated
// ones). Client 2000001 owns the meters, client 2000002 the account number in three rows.
const char* kAccounts[] = {
    "UPDATE OR INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, SUM_USL, TXT_USL, TARIF, KOD_ORG) "
    "VALUES ('B10', '2000001', '2000001', '110', 'B10', 1234.56, 'Вода', 45.5, '2') MATCHING (LS_ID)",
    "UPDATE OR INSERT INTO COUNTERS (ID, LS_ID, CNT_ID, CNT_NUM, SRV_NM, DAY_VAL, NIGHT_VAL, MAX_VAL, VAL_FMT) "
    "VALUES (900001, 'B10', 'C1', '1001', 'Электроэнергия', 123456, 65432, 999, 1) MATCHING (ID)",
    "UPDATE OR INSERT INTO COUNTERS (ID, LS_ID, CNT_ID, CNT_NUM, SRV_NM, DAY_VAL, NIGHT_VAL, MAX_VAL, VAL_FMT) "
    "VALUES (900002, 'B10', 'C2', '1002', 'Хол. вода', 12345, 2345, 345, 2) MATCHING (ID)",
    "UPDATE OR INSERT INTO COUNTERS (ID, LS_ID, CNT_ID, CNT_NUM, SRV_NM, DAY_VAL, NIGHT_VAL, MAX_VAL, VAL_FMT) "
    "VALUES (900003, 'B10', 'C3', '1003', 'Гор. вода', 5678, 678, 78, 2) MATCHING (ID)",
    "UPDATE OR INSERT INTO COUNTERS (ID, LS_ID, CNT_ID, CNT_NUM, SRV_NM, DAY_VAL, NIGHT_VAL, MAX_VAL, VAL_FMT) "
    "VALUES (900004, 'B10', 'C4', '1004', 'Газ', 4321, NULL, NULL, 3) MATCHING (ID)",
    "UPDATE OR INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, BARCD_NUM, SUM_USL, TXT_USL, KOD_ORG) "
    "VALUES ('BM1', '2000002', '2000002', '100', 'BM', '01', 1520.40, 'Содержание жилья', '1') MATCHING (LS_ID)",
    "UPDATE OR INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, BARCD_NUM, SUM_USL, TXT_USL, KOD_ORG) "
    "VALUES ('BM2', '2000002', '2000002', '100', 'BM', '02', 310.00, 'Капитальный ремонт', '1') MATCHING (LS_ID)",
    "UPDATE OR INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, BARCD_NUM, SUM_USL, TXT_USL, KOD_ORG) "
    "VALUES ('BM3', '2000002', '2000002', '100', 'BM', '03', 95.60, NULL, '1') MATCHING (LS_ID)",
};

struct World {
    Database db;
    std::unique_ptr<Log> log;
    SystemClock clock;
    WorkingState ws;
    NoDialogs dialogs;
    std::unique_ptr<PaymentParameters> logic;
    std::unique_ptr<PaymentWindow> window;

    World()
    {
        db.attach(g_bench.path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        for (const char* sql : kAccounts) {
            Query q(db.main(), QString::fromUtf8(sql));
            q.execute();
        }
        db.main().commit();
        NamedSettings::load(db, ws);
        ws.cur_podr = QStringLiteral("0101");
        log = std::make_unique<Log>(QDir(g_bench.dir).filePath(QStringLiteral("log")), &clock);
        logic = std::make_unique<PaymentParameters>(db.entry(), ws, *log, dialogs, clock);
        window = std::make_unique<PaymentWindow>(*logic, dialogs);
    }
    static World& get();
};

// Made on first use, destroyed before the application object.
std::unique_ptr<World> g_world;
World& World::get()
{
    if (!g_world)
        g_world = std::make_unique<World>();
    return *g_world;
}

void run_opening(benchmark::State& state, const PaymentOpening& o, size_t slotCount, bool multi)
{
    World& w = World::get();
    // the first opening prepares the window's statements
    if (!w.window->prepare(o) || w.logic->edit().counters.size() != slotCount || w.logic->edit().multiAccount != multi) {
        state.SkipWithError("unexpected account");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(w.window->prepare(o));
}

void BM_OpenAccountWith10CounterSlots(benchmark::State& state)
{
    PaymentOpening o;
    o.LS_ID = QStringLiteral("B10");
    run_opening(state, o, 10, false);
}

void BM_OpenMultiAccountOf3Rows(benchmark::State& state)
{
    PaymentOpening o;
    o.LS_ID = QStringLiteral("BM1");
    run_opening(state, o, 0, true);
}

void BM_OpenNewPaymentOfAClient(benchmark::State& state)
{
    PaymentOpening o;
    o.CLNT_ID = QStringLiteral("2500000");
    o.clientName = QStringLiteral("Клиент500000 Иван Петрович");
    run_opening(state, o, 0, false);
}

void apply(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_OpenAccountWith10CounterSlots)->Apply(apply);
BENCHMARK(BM_OpenMultiAccountOf3Rows)->Apply(apply);
BENCHMARK(BM_OpenNewPaymentOfAClient)->Apply(apply);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rc = kvp::bench::run_million_rows_benchmarks(argc, argv, g_bench, QStringLiteral("payment.fdb"));
    g_world.reset();
    return rc;
}
