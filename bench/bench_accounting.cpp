// The accounting export of one busy day: 50,000 payments with their commission rows (100,000 rows) over 48
// providers, every sixth payment of a provider paid by a payment order per payment (8,333 orders), and a
// few providers with summary orders. Each round unmarks the day and removes the files, then writes the cash
// documents and then the payment orders, each with its file, copy and booking; prints every round and the
// median (target below 6 s for both), and the expansion of 8,333 order templates alone (target below 0.3 s).
// The database is made as kvp-db makes it (forced writes).
//   bench_accounting [WORKDIR] [--payments N] [--rounds N] [--keep]
#include "bench_io.h"
#include "db/database.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "export/accounting_export.h"
#include "export/document_template.h"
#include "util/clock.h"
#include "util/log.h"
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kvp::db;
using namespace kvp::exporting;
using namespace kvp::util;

namespace {
// Clock that reports one fixed moment and makes sleep return at once, so every timestamp the
// export and the log read is identical in every round.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime t) : t_(std::move(t)) {}
    QDateTime now() const override { return t_; }
    void sleep(int) override {}

private:
    QDateTime t_;
};

// Wall seconds elapsed since t0 on the monotonic clock, as a double, for example 1.25 for 1,250
// ms.
double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The payment order template is stored as template 9 in pdoc_temp and also expanded on its own at
// the end of main; fields are filled from the <<name>> placeholders.
const char* const kOrderTemplate =
    "СекцияДокумент=Платежное поручение\r\nНомер=<<num>>\r\nДата=<<dt>>\r\nСумма=<<sm>>\r\nПлательщик=<<fio>>\r\n"
    "ПлательщикИНН=<<inn>>\r\nПолучатель=<<payee>>\r\nПолучательИНН=<<payeeinn>>\r\nПолучательСчет=<<accp>>\r\n"
    "ПолучательБИК=<<bik>>\r\nПоказательКБК=<<kbk>>\r\nОКАТО=<<okato>>\r\nНазначениеПлатежа=<<p1>>\r\nКонецДокумента";
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so after the options are removed, args[0] is the optional
    // WORKDIR.
    QStringList args = app.arguments().mid(1);
    int payments = 50000, rounds = 3;
    // Finds the option, reads the next argument as an int, and removes both entries so they cannot
    // be taken for WORKDIR; without a following value the default stays.
    auto option = [&](const char* name, int& v) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        if (i >= 0 && i + 1 < args.size()) {
            v = args[i + 1].toInt();
            args.remove(i, 2);
        }
    };
    option("--payments", payments);
    option("--rounds", rounds);
    // removeAll returns how many entries it removed, so any occurrence of --keep turns keeping on.
    const bool keep = args.removeAll("--keep") > 0;
    // The XXXXXX suffix makes QTemporaryDir pick a unique folder inside WORKDIR, or inside the
    // system temp folder when none is given.
    QTemporaryDir tmp(args.isEmpty() ? QDir::tempPath() + "/bench_accounting-XXXXXX" : args[0] + "/bench_accounting-XXXXXX");
    // With --keep the folder, with its database, log and exported files, survives the run.
    tmp.setAutoRemove(!keep);
    const QString dbPath = tmp.filePath("bench.fdb");
    SchemaInstaller::create(dbPath, "SYSDBA", "x", false);
    Database db;
    db.attach(dbPath, "SYSDBA", "x");
    db.setStatementBound(std::chrono::milliseconds(0)); // the day's generation and reset are long statements
    // The same day is written as '2024-10-05' in the reset update and as "05.10.2024" in the
    // standalone expansion, so those literals must change together with it.
    const QDate day(2024, 10, 5);
    // Binds every entry of params by name and executes in the main transaction without committing;
    // the commits at the end of the setup and of each reset make the changes durable.
    auto exec = [&](const QString& sql, const QVariantMap& params = {}) {
        Query q(db.main(), sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execute();
    };

    const int providers = 48;
    QDir().mkpath(tmp.filePath("bis"));
    // Export format 1 is the one the bis row and all four templates point to.
    exec("insert into exp_fmt (expfmt_uid, expfmt_name, expfmt_head, expfmt_end) values (1, 'Клиент-банк', 'Заголовок <<dt>>', 'КонецФайла')");
    exec("insert into bis (podr, path, kassa, usr, expfmt_uid) values ('0101', 'bis', '20202810000000000101', 'S001', 1)");
    const QString cash = "СекцияДокумент=Приходный кассовый ордер\r\nНомер=<<num>>\r\nДата=<<dt>>\r\nСумма=<<sm>>\r\n"
                         "СчетКредита=<<kr>>\r\nКоличествоОпераций=<<kl>>\r\nОснование=<<p1>>\r\nКонецДокумента";
    int t = 0;
    // Creates cash document templates 1, 2 and 3 for document types 2, 4 and 11, all in CP866; the
    // payment order template below gets uid 9 and WIN1251.
    for (int type : {2, 4, 11})
        exec("insert into pdoc_temp (pdoctemp_uid, expfmt_uid, pdoctype_uid, tmplt, encp) values (:i, 1, :t, :x, 'CP866')",
             {{"i", ++t}, {"t", type}, {"x", cash}});
    exec("insert into pdoc_temp (pdoctemp_uid, expfmt_uid, pdoctype_uid, tmplt, encp) values (9, 1, 1, :x, 'WIN1251')",
         {{"x", QString::fromUtf8(kOrderTemplate)}});
    // For provider s: service S<s>, its commission service K<s>, payee organisation <s> and the
    // org_srv link between them, all keyed by the same number.
    for (int s = 0; s < providers; ++s) {
        // providers 0..5 pay by payment orders: 0..3 one per payment, 4..5 one per payee and day
        const QString pp = s < 4 ? "1" : (s < 6 ? "2" : "0");
        // The account ends in 1000 + s, for example s = 3 gives 40702810000000001003; a debet
        // account is set only when s % 5 == 0 (providers 0, 5, 10, ...).
        exec(QString("insert into service (kod_srv, prim, is_k, kod_k, account, pp, pdoctype_uid, debet) values"
                     " ('S%1', 'Поставщик %1', '0', 'K%1', '4070281000000000%2', '%3', 1, %4)")
                 .arg(s).arg(1000 + s).arg(pp).arg(s % 5 == 0 ? "'40702810000000009999'" : "null"));
        // Commission services get a debet account only when s % 3 == 0.
        exec(QString("insert into service (kod_srv, prim, is_k, debet) values ('K%1', 'Комиссия %1', '1', %2)")
                 .arg(s).arg(s % 3 == 0 ? "'70601810000000000001'" : "null"));
        exec(QString("insert into orgn (kod_org, payee, inn, acc, bik, nazn) values ('%1', 'Получатель %1', '16550000%2',"
                     " '4070281000000000%3', '049205999', 'Оплата услуг')").arg(s).arg(10 + s).arg(1000 + s));
        exec(QString("insert into org_srv (lnk_id, kod_org, kod_srv) values ('%1', '%1', 'S%1')").arg(s));
    }
    // The count printed as per-payment orders and used as the number of templates expanded at the
    // end; 50,000 payments give 8,333.
    const int ordered = payments / 6; // payments of providers 0..3, one in six
    {
        // Three statements are built once and re-executed with new parameters for every payment,
        // which keeps the setup of 100,000 rows cheap.
        Query p(db.main(), "insert into payments (uid, kod_srv, sum_prih, dat, tim, smena_nom, oper_nom, podr, fio, adr, com_uid)"
                           " values (:uid, :k, :s, :d, '10:15:30', '1', '1', '0101', :fio, :adr, :cu)");
        Query c(db.main(), "insert into payments (uid, kod_srv, sum_prih, dat, tim, smena_nom, oper_nom, podr)"
                           " values (:uid, :k, :s, :d, '10:15:30', '1', '1', '0101')");
        Query pp(db.main(), "insert into pp (uid, kod_org, nom_pp, n_plat, inn, kbk, okato) values (:uid, :o, :n, :np,"
                            " '165500112233', '18210803010011050110', '92701000')");
        for (int i = 0; i < payments; ++i) {
            // one in six to the order providers 0..3, the few summary ones, the rest over the others
            const int s = i % 6 == 0 ? (i / 6) % 4 : (i % 50 == 1 ? 4 + i % 2 : 6 + i % (providers - 6));
            // The payment takes the even uid and its commission row the next odd one, for example
            // i = 2 gives 1000004 and 1000005; the payment's com_uid points to the commission row.
            const QString uid = QString::number(1000000 + 2 * i), cuid = QString::number(1000001 + 2 * i);
            // Amount in kopecks is 100,000 + (37·i mod 90,000); for example i = 10 gives 100,370,
            // so every amount lies between 100,000 and 189,999 kopecks.
            const Money sum = Money::fromKopecks(100000 + 37 * i % 90000);
            // The commission row, on service K<s>, is written first, with 1,000 + i % 500 kopecks.
            c.setParam("uid", cuid);
            c.setParam("k", QString("K%1").arg(s));
            c.setParam("s", Money::fromKopecks(1000 + i % 500));
            c.setParam("d", day);
            c.execute();
            p.setParam("uid", uid);
            p.setParam("k", QString("S%1").arg(s));
            p.setParam("s", sum);
            p.setParam("d", day);
            p.setParam("fio", QString("ИВАНОВА МАРИЯ ПЕТРОВНА %1").arg(i % 97));
            p.setParam("adr", QString("Г. КАЗАНЬ, УЛ. ЛЕСНАЯ Д. %1 КВ. %2").arg(i % 120).arg(i % 300));
            p.setParam("cu", cuid);
            p.execute();
            // Only payments to providers 0..5 get a pp row with the details their payment order
            // needs.
            if (s < 6) {
                pp.setParam("uid", uid);
                pp.setParam("o", QString::number(s));
                pp.setParam("n", 1000 + i);
                pp.setParam("np", "Оплата " + sum.text(QLatin1Char('-')));
                pp.execute();
            }
        }
    }
    // One commit makes the whole generated day visible before the timed rounds.
    db.main().commit();

    // The clock is fixed at 18:00 on the exported day.
    FixedClock clock(QDateTime(day, QTime(18, 0)));
    Log log(tmp.filePath("log"), &clock);
    AccountingDesk desk;
    desk.workFolder = tmp.path();
    desk.operNom = "1";
    desk.operName = "Администратор";
    desk.role = "0";
    desk.podr = "0101";
    // With forced writes every page the run writes is a synchronous write: what one costs on this disk,
    // before and after the rounds (other work on the machine changes it).
    const double syncBefore = kvp::bench::sync_page_write_ms(tmp.path());
    // One entry per round: wall seconds of both exports, processor seconds, and pages written.
    std::vector<double> times, cpus, written;
    for (int r = 0; r < rounds; ++r) {
        // Resets the day: clears both export marks of its payments and deletes the export records,
        // then commits, so each round exports the same unmarked rows.
        exec("update payments set exp_uid = null, exp_uid1 = null where dat = '2024-10-05'");
        exec("delete from exprt");
        db.main().commit();
        {
            // Reading the payments right after the committed update makes the engine visit the
            // rows the reset changed, so their clean-up happens here rather than inside the timed
            // export.
            Query gc(db.main(), "select count(*) from payments where exp_uid is not null or exp_uid1 is not null");
            gc.open();
            gc.close();
            db.main().commit();
        }
        // Removes the files the previous round wrote and recreates the empty bis folder that the
        // bis row's path 'bis' names under the work folder.
        QDir(tmp.filePath("exp")).removeRecursively();
        QDir(tmp.filePath("bis")).removeRecursively();
        QDir().mkpath(tmp.filePath("bis"));
        // A fresh exporter each round, so no state carries over between rounds.
        AccountingExport e(db, log, clock, desk);
        // The hook captures stageStart by reference; it is moved to t1 before the payment orders,
        // so their stage times count from their own start.
        auto stageStart = std::chrono::steady_clock::now();
        e.stageHook = [&](const QString& stage) {
            // marking, then reading, writing and copying; the commit and the final name follow
            std::printf("  %s after %.3f s\n", stage.toUtf8().constData(), seconds(stageStart));
        };
        // Page counters and processor time are snapshots taken before both exports; the
        // differences afterwards cover the cash documents and the payment orders together.
        const kvp::bench::PageIo io0 = kvp::bench::attachment_io(db);
        const double c0 = kvp::bench::process_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        const AccountingResult a = e.cashDocuments(day);
        const double cashTime = seconds(t0);
        const auto t1 = std::chrono::steady_clock::now();
        stageStart = t1;
        const AccountingResult b = e.paymentOrders(day);
        const double orderTime = seconds(t1);
        const double c = kvp::bench::process_cpu_seconds() - c0;
        const kvp::bench::PageIo io = kvp::bench::attachment_io(db) - io0;
        // Checked only after both exports have run; either failure prints both error texts and
        // ends the program with status 1.
        if (!a.booked || !b.booked) {
            std::fprintf(stderr, "export failed: %s %s\n", a.error.toUtf8().constData(), b.error.toUtf8().constData());
            return 1;
        }
        times.push_back(cashTime + orderTime);
        cpus.push_back(c);
        written.push_back(static_cast<double>(io.writes));
        std::printf("round %d: cash documents %.3f s, payment orders %.3f s, together %.3f s (processor %.3f s);"
                    " pages of this attachment: %lld written, %lld read, %lld changed\n", r + 1, cashTime, orderTime,
                    cashTime + orderTime, c, io.writes, io.reads, io.marks);
    }
    const double syncAfter = kvp::bench::sync_page_write_ms(tmp.path());
    // Each vector is sorted on its own, so the medians of time, processor time and pages may come
    // from different rounds.
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    std::sort(written.begin(), written.end());
    // With the default 3 rounds this takes index 1, the middle value.
    const double pages = written[written.size() / 2];
    std::printf("one synchronous 8 KB write on this disk: %.2f ms before the rounds, %.2f ms after (a probe: other work"
                " on the disk changes it); the run wrote %.0f pages (median), its wall time beyond its processor time is"
                " %.2f ms per page written\n",
                syncBefore, syncAfter, pages, pages > 0 ? (times[times.size() / 2] - cpus[cpus.size() / 2]) * 1000 / pages : 0.0);
    std::printf("accounting export of %d payments (%d rows with commission, %d per-payment orders): median %.3f s,"
                " processor time %.3f s, forced writes as kvp-db makes the database (target < 6 s)\n", payments,
                2 * payments, ordered, times[times.size() / 2], cpus[cpus.size() / 2]);

    // the expansion of the orders' templates alone
    std::vector<DocumentValues> values(static_cast<size_t>(ordered));
    // Values are built before the clock starts, so only parsing the template, expanding and
    // encoding are timed.
    for (int i = 0; i < ordered; ++i) {
        DocumentValues& v = values[static_cast<size_t>(i)];
        v.set("num", QString::number(1000 + i));
        v.set("dt", "05.10.2024");
        v.set("sm", "1234.56");
        v.set("fio", "ИВАНОВА МАРИЯ ПЕТРОВНА");
        v.set("payee", "Получатель");
        v.set("p1", "Оплата 1234-56");
    }
    const auto t0 = std::chrono::steady_clock::now();
    // Constructing the template is inside the timed section.
    const DocumentTemplate tmplt(QString::fromUtf8(kOrderTemplate));
    qsizetype bytes = 0;
    for (const DocumentValues& v : values)
        bytes += encode_document(tmplt.expand(v), DocumentCode::Win1251).size();
    std::printf("template expansion of %d orders: %.3f s (%lld bytes; target < 0.3 s)\n", ordered, seconds(t0),
                static_cast<long long>(bytes));
    return 0;
}
