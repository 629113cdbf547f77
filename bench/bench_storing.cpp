// Validation and storing of payments ("OK -->" and "Серия  >>") into the entry transaction, on the
// database of 1,000,000 clients, addresses and accounts (million_rows.h, shared with
// bench_payment_parameters in /tmp/kvp-bench-payment) with one more ordinary account of its own.
// Nothing the stores write is committed: the entry transaction is rolled back at the end.
//   bench_storing [--workdir DIR] [--rows N] [--async-writes] [benchmark options]
// The database has forced writes, as kvp-db makes it; --async-writes turns them off (gfix -write async) and
// says so: the online payment's figure is then its own cost, not the disk's time for the synchronous writes
// of its three commits (the journal's intent, the provider's acceptance, the visit). Each figure is wall
// time ("Time") beside the whole process's processor time ("CPU": the embedded engine works in the process).
// Targets: one ordinary payment median below 5 ms (with the account row locked and read again); 1,000
// payments stored with "Серия  >>" into one entry transaction without slowing down (last hundred / first
// hundred below 1.3); one online payment with its journal (intent, acceptance, settling) against a
// provider on 127.0.0.1 that answers at once, the visit committed: median below 30 ms.
#include "base/named_settings.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "million_rows.h"
#include "payment/payment_parameters.h"
#include "payment/payment_storing.h"
#include "payment/provider_gateway.h"
#include "net/curl_http_client.h"
#include <httplib.h>
#include <thread>
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace kvp::base;
using namespace kvp::payment;
using namespace kvp::db;
using namespace kvp::util;

namespace {

kvp::bench::MillionRowsBench g_bench{QStringLiteral("/tmp/kvp-bench-payment")};
bool g_async = false;
bool g_forcedWrites = false; // --forced-writes: the default, still accepted

// Nobody at the desk: messages are kept for the error report, questions answered Yes.
class NoDialogs : public UserDialogs {
public:
    QString last;
    void message(const QString& text, const QString&, Icon) override { last = text; }
    bool askYesNo(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// An ordinary ЖКХ Управдом account of a generated client (7 digits, a payee, 1,5 % commission).
const char* kAccount = "UPDATE OR INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, SUM_USL, TXT_USL, KOD_ORG, "
                       "EXP1, EXP2) VALUES ('BS1', '2000003', '2000003', '100', '7000003', 2345.67, 'Содержание жилья', "
                       "'1', '54,3', '2') MATCHING (LS_ID)";

struct Pending : PendingPayments {
    int count = 0;
    QString highlightedDebtLsId() const override { return QString(); }
    void append(const StoredPayment&) override { ++count; }
};

struct World {
    Database db;
    std::unique_ptr<Log> log;
    SystemClock clock;
    WorkingState ws;
    NoDialogs dialogs;
    Pending pending;
    std::unique_ptr<PaymentParameters> logic;
    std::unique_ptr<PaymentStore> store;

    World()
    {
        kvp::bench::set_forced_writes(g_bench.path, !g_async);
        db.attach(g_bench.path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        Query q(db.main(), QString::fromUtf8(kAccount));
        q.execute();
        db.main().commit();
        NamedSettings::load(db, ws);
        ws.cur_podr = QStringLiteral("0101");
        ws.cur_oper_nom = QStringLiteral("2");
        ws.cur_smena_nom = QStringLiteral("1");
        log = std::make_unique<Log>(QDir(g_bench.dir).filePath(QStringLiteral("log")), &clock);
        logic = std::make_unique<PaymentParameters>(db.entry(), ws, *log, dialogs, clock);
        store = std::make_unique<PaymentStore>(db, ws, *log, dialogs, clock);
        logic->setStoring(store.get());
        logic->setPendingPayments(&pending);
    }
    bool open()
    {
        PaymentOpening o;
        o.LS_ID = QStringLiteral("BS1");
        logic->load(o);
        return logic->edit().KOD_SRV == QLatin1String("100");
    }
    static World& get();
};

std::unique_ptr<World> g_world;
World& World::get()
{
    if (!g_world)
        g_world = std::make_unique<World>();
    return *g_world;
}

// One "OK -->": validation and storing of an ordinary payment (the window is loaded outside the timing).
void BM_StoreOrdinaryPayment(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        state.PauseTiming();
        // the debt this visit cleared is paid again
        const bool opened = w.open();
        w.logic->editAmount(QStringLiteral("2345.67"));
        w.logic->leaveAmountField();
        w.logic->edit().closeAfterOk = true;
        state.ResumeTiming();
        if (!opened || !w.logic->ok()) {
            state.SkipWithError(qPrintable(QStringLiteral("not stored: ") + w.dialogs.last));
            break;
        }
    }
    w.db.entry().rollback();
}

// 1,000 "Серия  >>" of the same window into one entry transaction: the median time of the first and of
// the last hundred stores, and their ratio.
void BM_Series1000(benchmark::State& state)
{
    World& w = World::get();
    for (auto _ : state) {
        if (!w.open()) {
            state.SkipWithError("account not found");
            break;
        }
        std::vector<double> ms;
        ms.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            w.logic->series();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        const int stored = static_cast<int>(w.store->last().UIDs.size());
        if (stored != 1) {
            state.SkipWithError(qPrintable(QStringLiteral("not stored: ") + w.dialogs.last));
            break;
        }
        // the median of each hundred: the machine's own hiccups do not count as a slowdown
        auto median = [&](size_t from) {
            std::vector<double> h(ms.begin() + static_cast<long>(from), ms.begin() + static_cast<long>(from + 100));
            std::nth_element(h.begin(), h.begin() + 50, h.end());
            return h[50];
        };
        state.counters["first100_ms"] = median(0);
        state.counters["last100_ms"] = median(900);
        state.counters["ratio"] = median(900) / median(0);
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[500];
        w.db.entry().rollback();
    }
}

// A provider's gateway (reply dialect 4) on 127.0.0.1 that accepts every payment at once.
struct Provider {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Provider()
    {
        server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<r><p name=\"ERRCODE\" value=\"0\"/><p name=\"UNP\" value=\"77\"/></r>", "text/xml");
        });
        // the reply leaves at once: no Nagle wait between its header and body writes
        server.set_tcp_nodelay(true);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Provider()
    {
        server.stop();
        thread.join();
    }
};

// One "OK -->" of an online payment of Телефон Связь by phone: the intent committed, the request, the
// acceptance committed, the rows stored, and the visit committed with the journal entry settled.
void BM_StoreOnlinePayment(benchmark::State& state)
{
    World& w = World::get();
    Provider provider;
    kvp::net::CurlHttpClient http;
    ProviderGateway gateway(http, *w.log, w.clock);
    PaymentStore store(w.db, w.ws, *w.log, w.dialogs, w.clock, &gateway);
    w.logic->setStoring(&store);
    {
        Query q(w.db.main(), QStringLiteral("update rs set rs_payurl = :U where rs_id = (select rs_id from service where kod_srv = '120')"));
        q.setParam(QStringLiteral("U"), QStringLiteral("http://127.0.0.1:%1/pay?ph=<<phone>>&id=<<uid>>&s=<<sum>>").arg(provider.port));
        q.execute();
        w.db.main().executeImmediate(QStringLiteral("update service set use_ls = 4 where kod_srv = '120'"));
        w.db.main().commit();
    }
    for (auto _ : state) {
        state.PauseTiming();
        PaymentOpening o;
        o.CLNT_ID = QStringLiteral("2000003");
        o.ADR_ID = QStringLiteral("2000003");
        o.clientName = QStringLiteral("Плательщик");
        w.logic->load(o);
        w.logic->chooseService(QStringLiteral("120"));
        w.logic->editText(PlainField::Phone, QStringLiteral("89170000003"));
        w.logic->editAmount(QStringLiteral("150"));
        w.logic->leaveAmountField();
        w.logic->edit().closeAfterOk = true;
        state.ResumeTiming();
        const bool stored = w.logic->ok();
        w.db.entry().commit();
        if (!stored) {
            state.SkipWithError(qPrintable(QStringLiteral("not stored: ") + w.dialogs.last));
            break;
        }
    }
    w.db.main().executeImmediate(QStringLiteral("update service set use_ls = 0 where kod_srv = '120'"));
    w.db.main().commit();
    w.logic->setStoring(w.store.get());
}

// The provider's request alone (no database): what of the online payment's time is the HTTP round trip.
void BM_ProviderRequestAlone(benchmark::State& state)
{
    World& w = World::get();
    Provider provider;
    kvp::net::CurlHttpClient http;
    ProviderGateway gateway(http, *w.log, w.clock);
    GatewaySettings g;
    g.USE_LS = 4;
    g.RS_PAYURL = QStringLiteral("http://127.0.0.1:%1/pay?ph=<<phone>>&id=<<uid>>&s=<<sum>>").arg(provider.port);
    for (auto _ : state)
        if (!gateway.pay(g, {QStringLiteral("89170000003"), QString(), QString(), QStringLiteral("1"), Money::fromRoubles(150)}).ok) {
            state.SkipWithError("refused");
            break;
        }
}

BENCHMARK(BM_StoreOrdinaryPayment)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(300)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Series1000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ProviderRequestAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreOnlinePayment)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rc = kvp::bench::run_million_rows_benchmarks(argc, argv, g_bench, QStringLiteral("payment.fdb"),
                                                           {{"--async-writes", &g_async}, {"--forced-writes", &g_forcedWrites}});
    g_world.reset();
    return rc;
}
