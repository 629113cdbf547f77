// The period reports of a busy site's month: 30 days of 50,000 payments (1,500,000, each with its
// commission row) over six providers, four cashiers with a shift a day each.
//   bench_period_reports [--workdir DIR] [--keep] [benchmark options]
// Targets: the summary of the month below 2 s from the running totals as visits leave them (the earlier
// days merged, the last day one row per visit, summed as they are); the certificate of documents of
// 5,000 rows laid out (pages known, preview ready) below 1 s; the period registry of one provider over
// the month (250,000 lines) into the output window below 10 s. The summary from every payment row and the
// certificate's PDF are measured beside them. With --keep the database of an earlier run is used again.
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "db/running_totals.h"
#include "db/schema_installer.h"
#include "reports/documents_certificate.h"
#include "reports/period_registry.h"
#include "reports/period_summary.h"
#include "reports/report_layout.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/progress.h"
#include "util/user_dialogs.h"
#include "widgets/output_window.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::reports;
using namespace kvp::util;
using namespace kvp::widgets;

namespace {

QString g_dir = QStringLiteral("/tmp/kvp-bench-period-reports");
bool g_keep = false;
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("x");
const QDate kFirst(2024, 4, 1), kLast(2024, 4, 30);

QString dbPath() { return QDir(g_dir).filePath(QStringLiteral("period_reports.fdb")); }

const char* kProviders = R"(
EXECUTE BLOCK AS
  DECLARE P INTEGER; DECLARE S VARCHAR(16); DECLARE K VARCHAR(16);
BEGIN
  P = 0;
  WHILE (P < 6) DO BEGIN
    S = 'B' || P; K = 'C' || P;
    INSERT INTO SERVICE (KOD_SRV, PRIM, KOMIS, ACCOUNT, KOD_K, IS_K, MIN_SUM, MAX_SUM)
      VALUES (:S, 'Поставщик ' || :P, IIF(MOD(:P, 2) = 0, 1.5, 0), '4070281000000000000' || :P, :K, '0', 0, 0);
    INSERT INTO SERVICE (KOD_SRV, PRIM, KOMIS, ACCOUNT, IS_K, MIN_SUM, MAX_SUM, DEBET)
      VALUES (:K, 'Комиссия ' || :P, 0, '7060181000000000000' || :P, '1', 0, 0,
              IIF(MOD(:P, 2) = 0, NULL, '4070281000000000000' || :P));
    P = P + 1;
  END
  INSERT INTO OPERATOR (OPER_NOM, OPER, PODR, USRROL) VALUES ('3', 'Кассир Третий', '0101', '2');
  INSERT INTO OPERATOR (OPER_NOM, OPER, PODR, USRROL) VALUES ('4', 'Кассир Четвертый', '0101', '2');
  INSERT INTO OPERATOR (OPER_NOM, OPER, PODR, USRROL) VALUES ('5', 'Кассир Пятый', '0101', '2');
END
)";

// One day's payments: 50,000 over six providers and four cashiers, each with its commission row.
const char* kDay = R"(
EXECUTE BLOCK AS
  DECLARE D DATE = '%1'; DECLARE N INTEGER = %2; DECLARE I INTEGER; DECLARE P INTEGER; DECLARE O INTEGER; DECLARE U BIGINT;
BEGIN
  O = 2;
  WHILE (O < 6) DO BEGIN
    INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM)
      VALUES (:N * 10 + :O, :O, '0101', :D, '08:00:00', :D, '20:00:00');
    O = O + 1;
  END
  I = 0;
  WHILE (I < 50000) DO BEGIN
    P = MOD(I, 6); O = 2 + MOD(I / 6, 4); U = (:N * 50000 + I) * 2;
    INSERT INTO PAYMENTS (UID, KOD_SRV, SUM_PRIH, COM_UID, COM_TYPE, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, FIO, ADR, AB_NOM, MES, CNT)
      VALUES (:U, 'B' || :P, 100 + MOD(:I, 900) + 0.25, :U + 1, IIF(MOD(:P, 2) = 0, '1', '0'), :D, '10:00:00', :O,
              :N * 10 + :O, '0101', 'Плательщик ' || :I, 'г. Казань, ул. Длинная, д. ' || MOD(:I, 300) || ', кв. 1',
              LPAD(:I, 8, '0'), '032024', '10|20||30|');
    INSERT INTO PAYMENTS (UID, KOD_SRV, SUM_PRIH, COM_TYPE, DAT, TIM, OPER_NOM, SMENA_NOM, PODR)
      VALUES (:U + 1, 'C' || :P, 10 + MOD(:I, 7), IIF(MOD(:P, 2) = 0, '1', '0'), :D, '10:00:00', :O, :N * 10 + :O, '0101');
    I = I + 1;
  END
END
)";

void generate()
{
    QDir().mkpath(g_dir);
    if (g_keep && QFile::exists(dbPath()))
        return;
    const QString partial = dbPath() + QStringLiteral(".part");
    QFile::remove(partial);
    QFile::remove(dbPath());
    SchemaInstaller::create(partial, kUser, kPassword, true);
    {
        Database db;
        db.attach(partial, kUser, kPassword);
        db.setStatementBound(std::chrono::milliseconds(0)); // a day's generation is one long statement
        db.main().executeImmediate(QString::fromUtf8(kProviders));
        db.main().commit();
        int n = 0;
        for (QDate d = kFirst; d <= kLast; d = d.addDays(1), ++n) {
            std::fprintf(stderr, "\r%s", qPrintable(d.toString(QStringLiteral("dd.MM.yyyy"))));
            db.main().executeImmediate(QString::fromUtf8(kDay).arg(d.toString(Qt::ISODate)).arg(n));
            db.main().commit();
        }
        // 5,000 of the last day's payments carry tax details: the certificate of the next day lists them
        Query pp(db.main(), QStringLiteral("INSERT INTO PP (UID, KOD_ORG, KBK, NOM_PP, N_PLAT) SELECT FIRST 5000 UID, '4', "
                                           "'18210803010011050110', 1, 'Госпошлина' FROM PAYMENTS WHERE DAT=:D AND KOD_SRV='B1'"));
        pp.setParam(QStringLiteral("D"), kLast);
        pp.execute();
        db.main().commit();
        std::fprintf(stderr, "\n");
    }
    QFile::rename(partial, dbPath());
}

// The last day's running totals as the visits of a day leave them: one row per visit (a payment and
// its commission row), not merged yet.
void unmerge_last_day(Database& db)
{
    Query del(db.main(), QStringLiteral("DELETE FROM PMNT_TOTALS WHERE DAT=:D"));
    del.setParam(QStringLiteral("D"), kLast);
    del.execute();
    Query add(db.main(), QStringLiteral("INSERT INTO PMNT_TOTALS (TR_ID, DAT, OPER_NOM, SMENA_NOM, KOD_SRV, CNT, SUM_PRIH) "
                                        "SELECT CAST(UID AS BIGINT) / 2, DAT, OPER_NOM, SMENA_NOM, KOD_SRV, 1, SUM_PRIH "
                                        "FROM PAYMENTS WHERE DAT=:D"));
    add.setParam(QStringLiteral("D"), kLast);
    add.execute();
    db.main().commit();
    // the rows deleted above are collected here: a day's visits only add rows, and the collection's
    // writes belong to no report
    Query sweep(db.main(), QStringLiteral("SELECT COUNT(*) FROM PMNT_TOTALS WHERE DAT=:D"));
    sweep.setParam(QStringLiteral("D"), kLast);
    sweep.open();
    sweep.close();
    db.main().commit();
}

class Silent : public UserDialogs {
public:
    void message(const QString&, const QString&, Icon) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

struct World {
    WorkingState ws;
    SystemClock clock;
    Log log{QDir(g_dir).filePath(QStringLiteral("log")), &clock};
    Silent dialogs;
    Database db;

    static World& get()
    {
        static World w;
        return w;
    }
    World()
    {
        ws.work_folder = g_dir;
        ws.cur_oper_nom = QStringLiteral("1");
        ws.cur_oper_name = QStringLiteral("Администратор");
        ws.cur_role = QStringLiteral("0");
        ws.cur_podr = QStringLiteral("0101");
        ws.cacc = QStringLiteral("30101810000000000999");
        db.attach(dbPath(), kUser, kPassword);
        db.setStatementBound(std::chrono::milliseconds(0)); // the last day's reset between rounds is long
    }
};

void BM_SummaryFromRunningTotals(benchmark::State& state)
{
    World& w = World::get();
    PeriodSummary s(w.ws, w.db);
    for (auto _ : state) {
        state.PauseTiming();
        unmerge_last_day(w.db);
        state.ResumeTiming();
        const PeriodSummary::Result r = s.run({kFirst, kLast, static_cast<int>(state.range(0)), kLast});
        if (r.days.size() != 30 || r.days.back().count != 50000)
            state.SkipWithError("wrong day totals");
    }
}

// The same with every day merged already (the main window merges a busy day as the cashier works): the
// read alone.
void BM_SummaryOfMergedDays(benchmark::State& state)
{
    World& w = World::get();
    PeriodSummary s(w.ws, w.db);
    merge_running_totals(w.db, kLast);
    for (auto _ : state)
        if (s.run({kFirst, kLast, static_cast<int>(state.range(0)), kLast}).days.back().count != 50000)
            state.SkipWithError("wrong day totals");
}

void BM_SummaryFromPayments(benchmark::State& state)
{
    World& w = World::get();
    PeriodSummary s(w.ws, w.db);
    const PeriodSummary::Result totals = s.run({kFirst, kLast, 0, kLast});
    for (auto _ : state)
        if (s.run({kFirst, kLast, 0, kLast}, PeriodSummary::Source::Payments).lines != totals.lines)
            state.SkipWithError("the running totals and the payments disagree");
}

void BM_CertificateLaidOut(benchmark::State& state)
{
    World& w = World::get();
    DocumentsCertificate c(w.ws, w.db);
    for (auto _ : state) {
        DocumentsCertificate::Result r = c.prepare(QStringLiteral("0101"), kLast.addDays(1));
        if (!r.report || r.report->rowCount() != 5000 || r.report->paginate() < 100)
            state.SkipWithError("certificate not laid out");
        state.counters["pages"] = r.report ? r.report->pageCount() : 0;
    }
}

// The page loop alone over the certificate's 5,000 rows read once.
void BM_CertificatePages(benchmark::State& state)
{
    World& w = World::get();
    DocumentsCertificate c(w.ws, w.db);
    DocumentsCertificate::Result r = c.prepare(QStringLiteral("0101"), kLast.addDays(1));
    for (auto _ : state)
        state.counters["pages"] = r.report->paginate();
}

void BM_CertificatePdf(benchmark::State& state)
{
    World& w = World::get();
    DocumentsCertificate c(w.ws, w.db);
    DocumentsCertificate::Result r = c.prepare(QStringLiteral("0101"), kLast.addDays(1));
    r.report->paginate();
    const QString path = QDir(g_dir).filePath(QStringLiteral("certificate.pdf"));
    for (auto _ : state)
        if (!r.report->writePdf(path))
            state.SkipWithError("no PDF");
}

void BM_PeriodRegistryIntoOutputWindow(benchmark::State& state)
{
    World& w = World::get();
    PeriodRegistry registry(w.ws, w.db, w.clock);
    Form2 output(w.log, w.dialogs, QDir(g_dir).filePath(QStringLiteral("txt")));
    PeriodRegistry::Request r;
    r.from = kFirst;
    r.to = kLast;
    r.providers = {{QStringLiteral("B0"), QStringLiteral("Поставщик 0")}};
    SilentProgress progress;
    for (auto _ : state) {
        const QStringList lines = registry.lines(r, progress);
        output.clear();
        output.addLines(lines);
        if (lines.size() < 250000)
            state.SkipWithError("too few lines");
    }
}

void apply(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true)->Iterations(1);
}
BENCHMARK(BM_SummaryFromRunningTotals)->Arg(0)->Arg(2)->Apply(apply);
BENCHMARK(BM_SummaryOfMergedDays)->Arg(0)->Arg(2)->Apply(apply);
BENCHMARK(BM_SummaryFromPayments)->Apply(apply);
BENCHMARK(BM_CertificateLaidOut)->Apply(apply);
BENCHMARK(BM_CertificatePages)->Apply(apply);
BENCHMARK(BM_CertificatePdf)->Apply(apply);
BENCHMARK(BM_PeriodRegistryIntoOutputWindow)->Apply(apply);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--workdir") && i + 1 < argc)
            g_dir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep"))
            g_keep = true;
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    try {
        QElapsedTimer t;
        t.start();
        generate();
        std::fprintf(stderr, "database ready in %.1f s\n", t.elapsed() / 1000.0);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
