// The central server exchange on a database of its own (default /tmp/kvp-bench-exchange, made once from
// the schema and reused; delete exchange.fdb to make it anew):
//   - the "add_pmnt" document of 10,000 unsent payments built (target: median below 1 s),
//   - a data reply of 10,000 account rows applied (below 3 s),
//   - 10,000 clients, each with an address, an account and a payment, re-keyed to central keys (below 5 s),
//   - "Не отправлено" counted on 1,000,000 payments of which 10,000 unsent (below 20 ms),
//   - 400 offline visits (800 payment rows) sent to kvp-central on loopback and re-keyed (below 10 s).
//   bench_exchange [--workdir DIR] [benchmark options]
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "central_server.h"
#include "exchange/central_exchange.h"
#include "util/clock.h"
#include "util/user_dialogs.h"
#include "util/log.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

using namespace kvp::db;
using namespace kvp::util;
using namespace kvp::base;
using namespace kvp::exchange;

namespace {

QString g_dir = QStringLiteral("/tmp/kvp-bench-exchange");
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("x");
constexpr int kRows = 10000;

QString dbPath() { return QDir(g_dir).filePath(QStringLiteral("exchange.fdb")); }

// Nobody answers: the exchange only logs here.
class SilentDialogs : public UserDialogs {
public:
    void message(const QString&, const QString&, Icon) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(const QString&, const QString&, const QString&) override { return QString(); }
};

struct World {
    Database db;
    std::unique_ptr<Log> log;
    std::unique_ptr<DbUtils> utils;
    WorkingState ws;
    SystemClock clock;
    SilentDialogs dialogs;
    Notices notices;
    std::unique_ptr<CentralExchange> ex;

    World()
    {
        QDir().mkpath(g_dir);
        // The database is made only when the file is missing, so later runs reuse it along with
        // every row that earlier benchmarks left in it.
        if (!QFile::exists(dbPath()))
            SchemaInstaller::create(dbPath(), kUser, kPassword, true);
        db.attach(dbPath(), kUser, kPassword);
        log = std::make_unique<Log>(QDir(g_dir).filePath(QStringLiteral("log")));
        utils = std::make_unique<DbUtils>(db, *log);
        // Loopback port 1 is only the starting address; BM_Send800OfflinePayments replaces it with
        // the port of the server it starts.
        ws.central_mode = QStringLiteral("http://127.0.0.1:1");
        ex = std::make_unique<CentralExchange>(ws, db, *utils, *log, clock, dialogs, notices);
    }
    // Each statement is committed at once, so the next statement and the timed exchange code see
    // its rows.
    void exec(const QString& sql)
    {
        db.main().executeImmediate(sql);
        db.main().commit();
    }
    static World& get()
    {
        // A function-local static: every benchmark shares this one attachment and its state, built
        // on the first call and kept until the program exits.
        static World w;
        return w;
    }
};

void BM_AddPmntDocument10000(benchmark::State& state)
{
    World& w = World::get();
    // Every row still without a central key gets one equal to its local key, so only the 'B'
    // payments inserted below lack one.
    w.exec(QStringLiteral("update payments set ext_id = uid where ext_id is null"));
    w.exec(QStringLiteral("update idntf set ext_id = clnt_id where ext_id is null"));
    w.exec(QStringLiteral("update adr set ext_id = adr_id where ext_id is null"));
    w.exec(QStringLiteral("update ls set ext_id = ls_id where ext_id is null"));
    w.exec(QStringLiteral("update counters set ext_id = id where ext_id is null"));
    w.exec(QStringLiteral("update smena set ext_id = smena_nom where ext_id is null"));
    w.exec(QStringLiteral("update fr set ext_id = fr_uid where ext_id is null"));
    w.exec(QStringLiteral("update pp set ext_id = uid where ext_id is null"));
    // Removes the 'B' payments of an earlier run so the block below can insert the same uids
    // again.
    w.exec(QStringLiteral("delete from payments where uid starting with 'B'"));
    // For i = 7 the block inserts uid 'B7', ndoc 7, sum 107.25, com_uid 'B1000007' and phone
    // '89177'; none gets an ext_id.
    w.exec(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < %1) do begin "
        "insert into payments (uid, ndoc, sum_prih, dat, tim, oper_nom, smena_nom, podr, kod_srv, com_uid, fr_uid, clnt_id, "
        "ls_id, fio, adr, ab_nom, phone, exp1, pmnt_cm) values ('B' || :i, :i, 100.25 + :i, current_date, '10:00:00', '2', "
        "'1001', '0101', '100', 'B' || (:i + 1000000), '2001', '3001', '4001', 'Плательщик Номер ' || :i, "
        "'г Казань, ул Баумана, д. ' || :i, 'AB' || :i, '8917' || :i, 'доп ' || :i, 'комментарий'); i = i + 1; end end")
               .arg(kRows));
    // Keeps the length of the last iteration's document, which is reported as the "chars" counter.
    int size = 0;
    for (auto _ : state) {
        const QString doc = w.ex->unsentDocument();
        size = static_cast<int>(doc.size());
    }
    state.counters["chars"] = size;
    // Gives the 'B' payments central keys afterwards so they are not counted as unsent by the
    // benchmarks run after this one.
    w.exec(QStringLiteral("update payments set ext_id = uid where ext_id is null"));
}

void BM_ApplyDataReply10000(benchmark::State& state)
{
    World& w = World::get();
    // The reply is built once, outside the timed loop; each iteration applies the same text.
    QString reply = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><response><ls><data>");
    for (int i = 0; i < kRows; ++i) {
        // For i = 3: LS_ID and EXT_ID 600000000003, CLNT_ID 50000003, ADR_ID 700000000003, NOM_AB
        // R3, POK_SCH1 3, SUM_USL "3,50" (3 % 997 = 3, with a comma as the decimal sign).
        const QString id = QString::number(600000000000LL + i);
        reply += QStringLiteral("<item><LS_ID>%1</LS_ID><CLNT_ID>%2</CLNT_ID><ADR_ID>%3</ADR_ID><KOD_SRV>110</KOD_SRV>"
                                "<NOM_AB>R%4</NOM_AB><PHONE_NUM></PHONE_NUM><BARCD_NUM></BARCD_NUM><SUM_USL>%5,50</SUM_USL>"
                                "<TXT_USL>Холодная вода, задолженность на 01.05</TXT_USL><POK_SCH1>%4</POK_SCH1><EXT_ID>%1</EXT_ID></item>")
                     .arg(id)
                     .arg(50000000 + i)
                     .arg(700000000000LL + i)
                     .arg(i)
                     .arg(i % 997);
    }
    reply += QStringLiteral("</data></ls></response>");
    int written = 0;
    // Only the count from the last iteration is kept and checked.
    for (auto _ : state)
        written = w.ex->applier().upd(reply).rowsWritten;
    if (written != kRows)
        state.SkipWithError("not every row was written");
    state.counters["rows"] = written;
}

void BM_Rekey10000Clients(benchmark::State& state)
{
    World& w = World::get();
    // Static, so it keeps growing across repetitions and each repetition gets central keys no
    // earlier one used.
    static int round = 0;
    for (auto _ : state) {
        // The clean-up of the previous round's 'K' rows and the insert of fresh ones are left out
        // of the timing; only updextid is measured.
        state.PauseTiming();
        ++round;
        w.exec(QStringLiteral("delete from payments where uid starting with 'K'"));
        w.exec(QStringLiteral("delete from ls where kod_srv = '120' and nom_ab starting with 'K'"));
        w.exec(QStringLiteral("delete from adr where code = 'K'"));
        w.exec(QStringLiteral("delete from idntf where fio starting with 'Клиент K'"));
        // local keys 1000000 + i, central keys from 80000000 (clients) and 800000000000 (addresses, accounts)
        const qint64 central = 80000000LL + round * kRows;
        w.exec(QStringLiteral(
            "execute block as declare i integer = 0; begin while (i < %1) do begin "
            "insert into idntf (clnt_id, fio, tel, ext_id) values (1000000 + :i, 'Клиент K' || :i, '8917' || :i, %2 + :i); "
            "insert into adr (adr_id, clnt_id, code, dom, kv, adr_txt, ext_id) values "
            "(1000000 + :i, 1000000 + :i, 'K', :i, '1', 'г Казань, д. ' || :i, %3 + :i); "
            "insert into ls (ls_id, clnt_id, adr_id, kod_srv, nom_ab, sum_usl, ext_id) values "
            "(1000000 + :i, 1000000 + :i, 1000000 + :i, '120', 'K' || :i, 10, %3 + :i); "
            "insert into payments (uid, sum_prih, kod_srv, clnt_id, ls_id, fio, ext_id) values "
            "('K' || :i, 10, '120', 1000000 + :i, 1000000 + :i, 'Клиент K' || :i, 'K' || :i); "
            "i = i + 1; end end")
                   .arg(kRows)
                   .arg(central)
                   .arg(central * 10000));
        state.ResumeTiming();
        w.ex->applier().updextid();
    }
    // Counts the 'K' payments whose client and account now have their local key equal to the
    // central key, joined through the account's address; every client re-keyed gives exactly one
    // row.
    Query q(w.db.main(), QStringLiteral("select count(*) from payments p join idntf i on i.clnt_id = p.clnt_id "
                                        "join ls l on l.ls_id = p.ls_id join adr a on a.adr_id = l.adr_id "
                                        "where p.uid starting with 'K' and i.clnt_id = i.ext_id and l.ls_id = l.ext_id"));
    q.open();
    const qint64 ok = q.integer(0);
    q.close();
    // Ends the read transaction the count opened, so later statements start afresh.
    w.db.main().commit();
    if (ok != kRows)
        state.SkipWithError("not every client was re-keyed with its address, account and payment");
    state.counters["rekeyed"] = static_cast<double>(ok);
}

// A million payments of which 10,000 have no central key: the status bar's counter.
void BM_UnsentCounter1M(benchmark::State& state)
{
    World& w = World::get();
    // Clears the unsent rows left by other benchmarks so the count below holds only the 'M'
    // payments.
    w.exec(QStringLiteral("update payments set ext_id = uid where ext_id is null"));
    Query c(w.db.main(), QStringLiteral("select count(*) from payments where uid starting with 'M'"));
    c.open();
    const qint64 have = c.integer(0);
    c.close();
    w.db.main().commit();
    // Tops up to a million from the current count: with have = 400000 the block inserts 'M400000'
    // to 'M999999', each already carrying a central key.
    if (have < 1000000)
        w.exec(QStringLiteral("execute block as declare i integer = %1; begin while (i < 1000000) do begin "
                              "insert into payments (uid, sum_prih, dat, kod_srv, ext_id) values ('M' || :i, 10, current_date, '120',"
                              " 'M' || :i); i = i + 1; end end").arg(have));
    // Only 'M0' to 'M9999' lose their central key, which leaves exactly 10,000 unsent.
    w.exec(QStringLiteral("update payments set ext_id = null where uid starting with 'M' and cast(substring(uid from 2) as integer) < 10000"));
    int n = 0;
    // The timed step is just the counter query; n keeps the last result for the "unsent" counter.
    for (auto _ : state)
        n = w.ex->queue().pending();
    state.counters["unsent"] = n;
    // Restores the keys so the payments of later benchmarks are not counted as unsent.
    w.exec(QStringLiteral("update payments set ext_id = uid where ext_id is null"));
}

// 400 offline visits (a payment and its commission row each, with a client, an address and an account)
// go to kvp-central on loopback once the desk is online again, a document at a time, and come back
// re-keyed.
void BM_Send800OfflinePayments(benchmark::State& state)
{
    World& w = World::get();
    const QString centralPath = QDir(g_dir).filePath(QStringLiteral("central.fdb"));
    int left = -1;
    for (auto _ : state) {
        state.PauseTiming();
        // The central database is made anew each iteration, outside the timing, so earlier runs
        // leave nothing on the server side.
        QFile::remove(centralPath);
        kvp::tools::CentralServer::createDatabase(centralPath, kUser, kPassword, true);
        kvp::tools::CentralServer server(centralPath, kUser, kPassword, g_dir);
        // Port 0 is passed here, and the port actually in use is read back through server.port()
        // below.
        if (!server.start("127.0.0.1", 0)) {
            state.SkipWithError("kvp-central did not start");
            return;
        }
        // Every existing row gets a central key first, so the 400 visits inserted below are the
        // only unsent data.
        w.exec(QStringLiteral("update payments set ext_id = uid where ext_id is null"));
        w.exec(QStringLiteral("update idntf set ext_id = clnt_id where ext_id is null"));
        w.exec(QStringLiteral("update adr set ext_id = adr_id where ext_id is null"));
        w.exec(QStringLiteral("update ls set ext_id = ls_id where ext_id is null"));
        w.exec(QStringLiteral("update smena set ext_id = smena_nom where ext_id is null"));
        w.exec(QStringLiteral("update fr set ext_id = fr_uid where ext_id is null"));
        w.exec(QStringLiteral("update counters set ext_id = id where ext_id is null"));
        w.exec(QStringLiteral("delete from httprq"));
        // the rows an earlier run left (under the keys the server gave them)
        w.exec(QStringLiteral("delete from payments where fio starting with 'Офлайн '"));
        w.exec(QStringLiteral("delete from ls where nom_ab starting with 'OF'"));
        w.exec(QStringLiteral("delete from adr where kv = 'OF'"));
        w.exec(QStringLiteral("delete from fr where txt = 'OF'"));
        w.exec(QStringLiteral("delete from idntf where fio starting with 'Офлайн '"));
        // For i = 3: client, address, account and fr row 60000003, a payment 60000003 of 100 whose
        // com_uid is 60005003, and a commission row 60005003 of 1.5 on service 101.
        const qint64 base = 60000000LL; // IDNTF.CLNT_ID holds 8 digits
        w.exec(QStringLiteral(
            "execute block as declare i integer = 0; begin while (i < 400) do begin "
            "insert into idntf (clnt_id, fio) values (%1 + :i, 'Офлайн ' || :i); "
            "insert into adr (adr_id, clnt_id, code, dom, kv, adr_txt) values (%1 + :i, %1 + :i, '16000001000000100', :i, 'OF',"
            " 'г Казань, ул Баумана, д. ' || :i); "
            "insert into ls (ls_id, clnt_id, adr_id, kod_srv, nom_ab, sum_usl) values (%1 + :i, %1 + :i, %1 + :i, '100', 'OF' || :i, 0); "
            "insert into fr (fr_uid, txt, sm, com, podr) values (%1 + :i, 'OF', '100,00', '1,50', '0101'); "
            "insert into payments (uid, sum_prih, oper_nom, smena_nom, podr, kod_srv, com_uid, fr_uid, clnt_id, ls_id, fio, dat) "
            "values (%1 + :i, 100, '2', '1', '0101', '100', %1 + 5000 + :i, %1 + :i, %1 + :i, %1 + :i, 'Офлайн ' || :i, current_date); "
            "insert into payments (uid, sum_prih, oper_nom, smena_nom, podr, kod_srv, fr_uid, clnt_id, dat, fio) "
            "values (%1 + 5000 + :i, 1.5, '2', '1', '0101', '101', %1 + :i, %1 + :i, current_date, 'Офлайн ' || :i); "
            "i = i + 1; end end").arg(base));
        w.ws.central_mode = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        w.ws.cur_oper_nom = QStringLiteral("2");
        w.ws.cur_podr = QStringLiteral("0101");
        w.ws.cur_pass_hash = QStringLiteral("B59C67BF196A4758191E42F76670CEBA");
        w.ws.exchange_timeout = 30;
        // The desk starts offline, so goOnline makes the switch back online that the timed step
        // measures.
        w.ws.online = false;
        state.ResumeTiming();
        // Only going online is timed; reading the queue and stopping the server are paused.
        w.ex->goOnline();
        state.PauseTiming();
        left = w.ex->queue().unsentPayments();
        server.stop();
        state.ResumeTiming();
    }
    // left still holds the last iteration's count; any payment left unsent fails the benchmark.
    if (left != 0)
        state.SkipWithError("payments left unsent");
    state.counters["unsent_after"] = left;
}

} // namespace

// The heavy benchmarks run once per repetition, since each iteration loads or clears tens of
// thousands of rows; the counter query is cheap enough for 20 iterations.
BENCHMARK(BM_UnsentCounter1M)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Send800OfflinePayments)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_AddPmntDocument10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ApplyDataReply10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Rekey10000Clients)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    // --workdir and its value are removed from the list before benchmark::Initialize sees them;
    // argv[0] and every other argument are passed on.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workdir") == 0 && i + 1 < argc)
            g_dir = QString::fromLocal8Bit(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    // Initialize takes out the library's own flags, and RunSpecifiedBenchmarks then runs the
    // registered benchmarks in the order of their registration.
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
