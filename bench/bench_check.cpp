// kvp-db check of one busy day on the database of 1,000,000 clients, addresses and accounts
// (bench/million_rows.h): yesterday gets 50,000 payments with their commission rows (100,000 rows) in two
// shifts, each receipt with its journaled sale, every fourth paid by card with its approved purchase in the
// journal, every payment booked in one of 48 registries whose files lie under the work folder, and each
// shift collected. The check of the day (every invariant, the files included) is timed; target < 5 s.
// The day is added once and reused by later runs.
//   bench_check [--workdir DIR] [--rows N] [benchmark options]
#include "check/site_check.h"
#include "db/database.h"
#include "db/query.h"
#include "million_rows.h"
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace kvp::check;
using namespace kvp::db;

namespace {

kvp::bench::MillionRowsBench g_bench{QStringLiteral("/tmp/kvp-bench-check")};

constexpr int kPerShift = 25000;
constexpr int kRegistries = 48;

// Keys from 70,000,000 on, above the demo's and the million rows'.
const char* const kDay = R"(
EXECUTE BLOCK AS
  DECLARE OPR INTEGER; DECLARE I INTEGER; DECLARE SM VARCHAR(20); DECLARE U BIGINT; DECLARE SRV VARCHAR(16);
  DECLARE ACQ BIGINT; DECLARE AMT NUMERIC(18,2); DECLARE CASH NUMERIC(18,2);
BEGIN
  I = 0;
  WHILE (I < %2) DO BEGIN
    INSERT INTO RS_EXP (RS_EXP_ID, RS_ID, RS_NUM, RS_DT, FN, CMT)
      VALUES (70000000 + :I, 1, :I + 1, CURRENT_DATE - 1, '%3/exp/bench/R' || :I || '.txt', 'Поставщик ' || :I);
    I = I + 1;
  END
  OPR = 1;
  WHILE (OPR <= 2) DO BEGIN
    SM = 70000000 + OPR;
    INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM, ACQ_CHEQUE)
      VALUES (:SM, :OPR, '0101', CURRENT_DATE - 1, '08:00:00', CURRENT_DATE - 1, '20:00:00', '');
    I = 0;
    CASH = 0;
    WHILE (I < %1) DO BEGIN
      U = 70000000 + (OPR * 100000 + I) * 2;
      SRV = DECODE(MOD(I, 3), 0, '100', 1, '110', '120');
      AMT = 100 + MOD(I, 900) + MOD(I, 100) / 100.0;
      ACQ = IIF(MOD(I, 4) = 3, U, NULL);
      IF (ACQ IS NOT NULL) THEN BEGIN
        INSERT INTO ACQUIRING (ID, AMOUNT, RRN, PODR) VALUES (:ACQ, :AMT * 100, :U, '0101');
        INSERT INTO DEVICE_OPS (ID, DEVICE, KIND, STATE, AMOUNT, REF, DEV_REF, ACQ_ID, OPER_NOM, STARTED, FINISHED)
          VALUES (:U + 1, 'card', 'purchase', 'done', :AMT + 10, NULL, :U, :ACQ, :OPR, CURRENT_TIMESTAMP - 1, CURRENT_TIMESTAMP - 1);
      END ELSE BEGIN
        CASH = CASH + AMT;
        IF (SRV <> '110') THEN -- the commission Водоканал's provider bears is not in the drawer
          CASH = CASH + 10;
      END
      INSERT INTO FR (FR_UID, TXT, SM, COM, RCPT, ERR, PODR, DAT)
        VALUES (:U, 'Оплата', :AMT + 10, '10.00', '1', '0', '0101', CURRENT_DATE - 1);
      INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_UID, COM_TYPE, FR_UID,
                            ACQ_ID, FIO, AB_NOM, RS_EXP_ID)
        VALUES (:U, :AMT, CURRENT_DATE - 1, '10:00:00', :OPR, :SM, '0101', :SRV, :U + 1, '1', :U, :ACQ,
                'Клиент ' || :I, :I, 70000000 + MOD(:I, %2));
      INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_TYPE, FR_UID, ACQ_ID, RS_EXP_ID)
        VALUES (:U + 1, 10, CURRENT_DATE - 1, '10:00:00', :OPR, :SM, '0101', CAST(:SRV AS INTEGER) + 1, '1', :U, :ACQ,
                70000000 + MOD(:I, %2));
      INSERT INTO DEVICE_OPS (ID, DEVICE, KIND, STATE, AMOUNT, SMENA_NOM, REF, NUM_BEFORE, NUM_AFTER, OPER_NOM, STARTED, FINISHED)
        VALUES (:U, 'fiscal', 'sale', 'done', :AMT + 10, :SM, :U, :I, :I + 1, :OPR, CURRENT_TIMESTAMP - 1, CURRENT_TIMESTAMP - 1);
      I = I + 1;
    END
    INSERT INTO DEVICE_OPS (ID, DEVICE, KIND, STATE, AMOUNT, SMENA_NOM, REF, OPER_NOM, STARTED, FINISHED)
      VALUES (69999990 + :OPR, 'fiscal', 'collection', 'done', :CASH, :SM, :SM, :OPR, CURRENT_TIMESTAMP - 1, CURRENT_TIMESTAMP - 1);
    OPR = OPR + 1;
  END
END)";

// Built once by get(): attaches to the generated database, adds the busy day unless an earlier run
// already did, makes sure the registry files exist, and reads the day back from the payments.
struct World {
    Database db;
    QDate day;
    World()
    {
        // The bound is set before attaching, so the long statement that adds the day is not
        // limited.
        db.setStatementBound(std::chrono::milliseconds(0));
        db.attach(g_bench.path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        // The day's first shift has number 70000000 + 1, so any of its payments means the day was
        // added before.
        Query have(db.main(), QStringLiteral("select count(*) from payments where uid starting with '7' and smena_nom = '70000001'"));
        have.open();
        const bool made = have.integer(0) > 0;
        have.close();
        db.main().commit();
        // The arg calls fill %1 with the payments per shift, %2 with the registry count and %3
        // with the work folder used in the registry file names.
        if (!made) {
            std::fprintf(stderr, "Добавляется день из %d платежей...\n", 2 * kPerShift);
            Query q(db.main());
            q.setPsql(QString::fromUtf8(kDay).arg(kPerShift).arg(kRegistries).arg(g_bench.dir));
            q.execute();
            db.main().commit();
        }
        // The folder and the R<i>.txt names match the paths RS_EXP records for registries 0..47; a
        // file is written only when it is missing, so files from earlier runs are kept.
        QDir().mkpath(QDir(g_bench.dir).filePath(QStringLiteral("exp/bench")));
        for (int i = 0; i < kRegistries; ++i) {
            QFile f(QDir(g_bench.dir).filePath(QStringLiteral("exp/bench/R%1.txt").arg(i)));
            if (!f.exists() && f.open(QIODevice::WriteOnly))
                f.write("#registry\r\n");
        }
        // The day is read from the data rather than taken from today, because the block stored
        // CURRENT_DATE - 1 of the run that made it and later runs reuse that day.
        Query d(db.main(), QStringLiteral("select first 1 dat from payments where smena_nom = '70000001'"));
        d.open();
        day = d.date(0);
        d.close();
        db.main().commit();
    }
    // The function-local static makes construction happen once per process, on the first benchmark
    // that calls it.
    static World& get()
    {
        static World w;
        return w;
    }
};

// Each of the three iterations runs the whole check; only the report of the last one is kept for
// the counters and the message below.
void BM_CheckBusyDay(benchmark::State& state)
{
    World& w = World::get();
    CheckReport r;
    for (auto _ : state)
        r = SiteCheck(w.db).run({w.day, QString(), g_bench.dir, false});
    state.counters["payments"] = r.payments;
    state.counters["findings"] = static_cast<double>(r.findings.size());
    // When the check fails, only the first finding is printed; the counters are set either way.
    if (!r.held())
        std::fprintf(stderr, "%s\n", qPrintable(r.findings.first().text()));
}

} // namespace

// Three timed iterations, reported in milliseconds.
BENCHMARK(BM_CheckBusyDay)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return kvp::bench::run_million_rows_benchmarks(argc, argv, g_bench, QStringLiteral("check.fdb"));
}
