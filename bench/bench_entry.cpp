// The payment entry window's lookups and a whole visit, on the database of 1,000,000 clients, addresses and
// accounts (million_rows.h, generated once into the work folder, default /tmp/kvp-bench-entry):
//   - a name suggestion for a 3-letter prefix ("Кли": every client but the tenth starts so),
//   - an address suggestion for a street prefix with a house number ("Городская 5 1"),
//   - three new payments stored by "OK -->" of the payment parameters window (validation and the real storing
//     step; the window's loading is not timed) and confirmed in cash: the commit and three journaled receipts
//     on the Shtrih emulator with its printing wait and the driver's pauses set to zero.
// A database made by an older program needs the later scripts of schema/ (kvp-db apply).
//   bench_entry [--workdir DIR] [--rows N] [--async-writes] [benchmark options]
// The database has forced writes, as kvp-db makes it; --async-writes turns them off (gfix -write async) and
// says so: the visit's figure is then its own cost, not the disk's time for the synchronous writes of its
// commits (the entry transaction, and per receipt the journal's intent and the outcome). Each figure is
// wall time ("Time") beside the whole process's processor time ("CPU").
// Target: median below 20 ms for each suggestion and below 50 ms for the visit.
#include "fiscal/shtrih_emulator.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/shift_operations.h"
#include "fiscal/shtrih_emulator.h"
#include "million_rows.h"
#include "payment/payment_entry.h"
#include "payment/payment_parameters.h"
#include "payment/payment_storing.h"
#include "base/named_settings.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "base/notices.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::fiscal;
using namespace kvp::payment;
using namespace kvp::util;

namespace {

kvp::bench::MillionRowsBench g_bench{QStringLiteral("/tmp/kvp-bench-entry")};
bool g_async = false;
bool g_forcedWrites = false; // --forced-writes: the default, still accepted

class NoDialogs : public UserDialogs {
public:
    // a message means something was refused: shown, so that a refused store says why
    void message(const QString& text, const QString&, Icon) override { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }
    bool askYesNo(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// The real time, without the register driver's pauses (the 200 ms before each Shtrih receipt and the
// status polls): the visit's figure is the program's own work with the emulator's waits at zero.
class NoWaitClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void sleep(int) override {}
};

struct World {
    NoWaitClock clock;
    std::unique_ptr<Log> log;
    NoDialogs dialogs;
    WorkingState ws;
    Database db;
    std::unique_ptr<DbUtils> utils;
    Notices notices;
    std::unique_ptr<FiscalRegisterSession> session;
    std::unique_ptr<ShiftOperationsService> shifts;
    std::unique_ptr<PaymentEntry> entry;
    std::unique_ptr<PaymentStore> realStore;

    World()
    {
        const QString folder = QDir(g_bench.dir).filePath(QStringLiteral("desk"));
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("fr_emul")));
        QFile ini(QDir(folder).filePath(QStringLiteral("fr_emul/emulator.ini")));
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write("[shtrih]\nprinting_ms=0\n");
        ini.close();
        log = std::make_unique<Log>(QDir(folder).filePath(QStringLiteral("log")), &clock);
        kvp::bench::set_forced_writes(g_bench.path, !g_async);
        db.attach(g_bench.path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        utils = std::make_unique<DbUtils>(db, *log);
        ws.fr_driver = FrShtrihFiscal;
        ws.fr_port = QStringLiteral("COM1");
        ws.fr_password = QStringLiteral("30");
        ws.work_folder = folder;
        ws.cur_oper_nom = QStringLiteral("2");
        ws.cur_oper_name = QStringLiteral("Смирнова Е.А.");
        ws.cur_podr = QStringLiteral("0101");
        ws.cur_smena_nom = QStringLiteral("BENCH");
        for (const char* sql : {"UPDATE OR INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES "
                                "('BENCH', '2', '0101', current_date, '09:00:00') MATCHING (SMENA_NOM)",
                                "UPDATE OPERATOR SET SMENA_NOM='BENCH' WHERE OPER_NOM='2'"}) {
            Query q(db.main(), QString::fromUtf8(sql));
            q.execute();
        }
        db.main().commit();
        session = std::make_unique<FiscalRegisterSession>(ws, *log, clock, dialogs);
        shifts = std::make_unique<ShiftOperationsService>(*session, db, *utils, ws, *log, clock, dialogs, notices);
        session->create_driver();
        ws.fr_connected = session->fr_connect() == 0;
        if (auto* s = dynamic_cast<ShtrihEmulator*>(session->printer()->shtrih()))
            s->setShift(true, QDateTime::currentDateTime().addSecs(-600));
        session->fr_disconnect();
        entry = std::make_unique<PaymentEntry>(db, *utils, ws, *log, dialogs);
        entry->setRegister(session.get(), &shifts->reconciliation());
        NamedSettings::load(db, ws);
        realStore = std::make_unique<PaymentStore>(db, ws, *log, dialogs, clock);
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

void BM_NameSuggestion3Letters(benchmark::State& state)
{
    World& w = World::get();
    if (w.entry->nameSuggestions(QStringLiteral("кли")).size() != 50) {
        state.SkipWithError("unexpected suggestions");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(w.entry->nameSuggestions(QStringLiteral("кли")));
}

void BM_AddressSuggestionStreetAndHouse(benchmark::State& state)
{
    World& w = World::get();
    const QString text = QStringLiteral("Городская 5 1");
    if (w.entry->addressSuggestions(text).isEmpty()) {
        state.SkipWithError("no suggestions");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(w.entry->addressSuggestions(text));
}

void BM_VisitOfThreePaymentsStoredAndConfirmed(benchmark::State& state)
{
    World& w = World::get();
    int n = 0;
    for (auto _ : state) {
        PaymentEntry& e = *w.entry;
        e.reset();
        e.pending.clear();
        const QString phone = QStringLiteral("8917") + QString::number(1000000 + n++ % 1000);
        // three new payments through "OK -->" of the payment parameters window and the real storing step;
        // opening the window is timed by bench_payment_parameters, not here
        // the demo services' account lengths: 7 digits, 8 digits, any
        for (const auto& [kod, account] : {std::pair{"100", QString::number(2000000 + n % 1000)},
                                           std::pair{"110", QString::number(20000000 + n % 1000)},
                                           std::pair{"120", QString::number(n % 1000)}}) {
            state.PauseTiming();
            PaymentParameters p(w.db.entry(), w.ws, *w.log, w.dialogs, w.clock);
            p.setStoring(w.realStore.get());
            p.setPendingPayments(&e);
            PaymentOpening o;
            o.clientName = QStringLiteral("Клиент Бенчмарков");
            p.load(o);
            p.chooseService(QString::fromLatin1(kod));
            p.edit().PHONE_NUM = phone;
            p.edit().NOM_AB = account;
            p.editAmount(QStringLiteral("100"));
            p.leaveAmountField();
            state.ResumeTiming();
            if (!p.ok()) {
                state.SkipWithError("not stored");
                return;
            }
        }
        if (!e.confirm(false))
            state.SkipWithError("not confirmed");
    }
}

void apply(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_NameSuggestion3Letters)->Apply(apply);
BENCHMARK(BM_AddressSuggestionStreetAndHouse)->Apply(apply);
BENCHMARK(BM_VisitOfThreePaymentsStoredAndConfirmed)->Apply(apply);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rc = kvp::bench::run_million_rows_benchmarks(argc, argv, g_bench, QStringLiteral("entry.fdb"),
                                                           {{"--async-writes", &g_async}, {"--forced-writes", &g_forcedWrites}});
    g_world.reset();
    return rc;
}
