// The registry export of one busy day: 100,000 payments (each with its commission row and a payment
// order) of one date over 50 providers, half of them in a text format in 866 with header and footer,
// half in a DBF format. Each round unbooks the day and removes the files, then runs the export;
// prints every round and the median (target below 3 s).
// The database is made as kvp-db makes it (forced writes, its page cache); --async-writes measures the
// export's own cost without the disk's syncs and says so.
// With --keep the database stays in WORKDIR as export_<payments>_<providers>.fdb and a later run with
// --keep reuses it (each round unbooks the day first, so the database's history does not matter).
//   bench_export [WORKDIR] [--payments N] [--providers N] [--rounds N] [--async-writes] [--buffers PAGES] [--keep]
#include "bench_io.h"
#include "db/database.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "export/registry_export.h"
#include "util/clock.h"
#include "util/log.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kvp::db;
using namespace kvp::exporting;
using namespace kvp::util;

namespace {
// The export's day is fixed: the clock stands still.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime t) : t_(std::move(t)) {}
    QDateTime now() const override { return t_; }
    void sleep(int) override {}

private:
    QDateTime t_;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int payments = 100000, providers = 50, rounds = 5;
    auto option = [&](const char* name, int& v) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        if (i >= 0 && i + 1 < args.size()) {
            v = args[i + 1].toInt();
            args.remove(i, 2);
        }
    };
    option("--payments", payments);
    option("--providers", providers);
    option("--rounds", rounds);
    const bool keep = args.removeAll("--keep") > 0;
    args.removeAll("--forced-writes"); // the default, as kvp-db makes the database
    const bool forcedWrites = args.removeAll("--async-writes") == 0;
    const QString base = args.isEmpty() ? QDir::tempPath() : args[0];
    QTemporaryDir tmp(base + "/bench_export-XXXXXX");
    tmp.setAutoRemove(!keep);
    const QString kept = QDir(base).filePath(QString("export_%1_%2.fdb").arg(payments).arg(providers));
    const bool reuse = keep && QFile::exists(kept);
    const QString dbPath = keep ? kept : tmp.filePath("bench.fdb");
    if (!reuse)
        SchemaInstaller::create(dbPath, "SYSDBA", "x", false);
    auto gfix = [&](const QStringList& options) {
        QProcess p;
        p.start("gfix", options + QStringList{"-user", "SYSDBA", "-password", "x", dbPath});
        p.waitForFinished(60000);
    };
    const qsizetype bi = args.indexOf("--buffers");
    if (bi >= 0 && bi + 1 < args.size()) {
        // A database cache of that many pages (gfix -buffers), as a server's configuration would give.
        gfix({"-buffers", args[bi + 1]});
        args.remove(bi, 2);
    }
    // The set-up is written without syncs; the timed runs have the writes asked for.
    gfix({"-write", "async"});
    Database db;
    db.attach(dbPath, "SYSDBA", "x");
    // The set-up's statements (100,000 rows in one transaction, the unbooking of the day) may take
    // longer than a cashier's statement is allowed on a loaded machine; the timed runs keep the bound.
    db.setStatementBound(std::chrono::milliseconds(0));
    const QDate day(2024, 10, 5);

    auto exec = [&](const QString& sql) {
        Query q(db.main(), sql);
        q.execute();
    };
    if (!reuse) {
        for (int s = 0; s < providers; ++s) {
            const bool dbf = s % 2 == 1;
            Query rs(db.main(), "insert into rs (rs_id, rs_nm, rs_fmt, rs_fn, rs_fld, rs_sz, rs_prm, rs_hdr, rs_ftr)"
                                " values (:id, :nm, :fmt, :fn, :fld, :sz, :prm, :hdr, :ftr)");
            rs.setParam("id", s + 1);
            rs.setParam("nm", QString("Формат %1").arg(s));
            rs.setParam("fmt", dbf ? "dd" : "td;");
            rs.setParam("fn", QString("p%1\\R<<y>><<m>><<dd>>.%2").arg(s).arg(dbf ? "dbf" : "txt"));
            rs.setParam("fld", dbf ? "LS,FIO,ADR,SUMMA,KOM,DAT,CNT" : "");
            rs.setParam("sz", dbf ? "C20,C60,C80,N2,N2,D,C12" : "");
            rs.setParam("prm", dbf ? "1,32,28,2,3,4,5" : "0,1,32,28,22,3,55,64,65,29,5,'1'");
            rs.setParam("hdr", dbf ? "" : "#<<count>>;<<sum>>;<<com>>;<<ddmmyyyy>>");
            rs.setParam("ftr", dbf ? "" : "ИТОГО;<<count>>;<<sum>>\\n");
            rs.execute();
            exec(QString("insert into service (kod_srv, prim, is_k, kod_k, use_ls, rs_id) values ('S%1', 'Поставщик %1', '0', 'K%1', 1, %2)")
                     .arg(s).arg(s + 1));
            exec(QString("insert into service (kod_srv, prim, is_k, debet, use_ls) values ('K%1', 'Комиссия %1', '1', '%2', 1)")
                     .arg(s).arg(s % 3 == 0 ? "40702810000000000001" : ""));
            exec(QString("insert into fldnm (kod_srv, cntr1) values ('S%1', 'Вода|3')").arg(s));
        }
        {
            Query p(db.main(), "insert into payments (uid, kod_srv, sum_prih, dat, tim, smena_nom, oper_nom, ab_nom, fio, adr,"
                               " cntr1, com_uid) values (:uid, :k, :s, :d, '10:15:30', '1', '1', :ab, :fio, :adr, :c, :cu)");
            Query c(db.main(), "insert into payments (uid, kod_srv, sum_prih, dat, tim, smena_nom, oper_nom)"
                               " values (:uid, :k, :s, :d, '10:15:30', '1', '1')");
            Query pp(db.main(), "insert into pp (uid, nom_pp) values (:uid, :n)");
            for (int i = 0; i < payments; ++i) {
                const int s = i % providers;
                const QString uid = QString::number(1000000 + 2 * i), cuid = QString::number(1000001 + 2 * i);
                c.setParam("uid", cuid);
                c.setParam("k", QString("K%1").arg(s));
                c.setParam("s", Money::fromKopecks(1000 + i % 500));
                c.setParam("d", day);
                c.execute();
                p.setParam("uid", uid);
                p.setParam("k", QString("S%1").arg(s));
                p.setParam("s", Money::fromKopecks(100000 + 37 * i % 90000));
                p.setParam("d", day);
                p.setParam("ab", QString::number(10000000 + i));
                p.setParam("fio", QString("ИВАНОВА МАРИЯ ПЕТРОВНА %1").arg(i % 97));
                p.setParam("adr", QString("Г. КАЗАНЬ, УЛ. ЛЕСНАЯ Д. %1 КВ. %2").arg(i % 120).arg(i % 300));
                p.setParam("c", QString::number(12345 + i));
                p.setParam("cu", cuid);
                p.execute();
                pp.setParam("uid", uid);
                pp.setParam("n", 500 + i / 1000);
                pp.execute();
            }
        }
    }
    db.main().commit();
    db.detach();
    // With --async-writes the figure is the export's own cost: with Firebird's forced writes every
    // page the marks touch is written with a sync of its own.
    gfix({"-write", forcedWrites ? "sync" : "async"});
    db.attach(dbPath, "SYSDBA", "x");
    db.setStatementBound(std::chrono::milliseconds(0));

    FixedClock clock(QDateTime(QDate(2024, 10, 6), QTime(9, 0)));
    Log log(tmp.filePath("log"), &clock);
    using kvp::bench::attachment_io;
    using kvp::bench::PageIo;
    auto cpu = kvp::bench::process_cpu_seconds;
    // With forced writes every page the run writes is a synchronous write: what one costs on this disk,
    // before and after the rounds (other work on the machine changes it).
    const double syncBefore = kvp::bench::sync_page_write_ms(QFileInfo(dbPath).absolutePath());
    std::vector<double> times, cpus, written;
    for (int r = 0; r < rounds; ++r) {
        db.setStatementBound(std::chrono::milliseconds(0));
        exec("update payments set rs_exp_id = null where dat = '2024-10-05' and rs_exp_id is not null");
        exec("delete from rs_exp");
        db.main().commit();
        {
            // Old record versions of the reset are collected here (a whole read of the table), not
            // during the timed run.
            Query gc(db.main(), "select count(*) from payments");
            gc.open();
            gc.close();
            db.main().commit();
        }
        QDir(tmp.filePath("exp")).removeRecursively();
        // The run starts on a fresh attachment, as kvp-export does: the reset's pages are on the disk.
        db.detach();
        db.attach(dbPath, "SYSDBA", "x");
        db.setStatementBound(Database::kStatementBound);
        kvp::exporting::RegistryExport e(db, log, clock, {tmp.path(), QDate(2024, 10, 6)});
        const PageIo io0 = attachment_io(db);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpu();
        const auto result = e.run(day);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double c = cpu() - c0;
        if (!result.error.isEmpty() || result.booked != providers) {
            std::fprintf(stderr, "export failed: %s (booked %d)\n", result.error.toUtf8().constData(), result.booked);
            return 1;
        }
        times.push_back(s);
        cpus.push_back(c);
        const PageIo io = attachment_io(db) - io0;
        written.push_back(static_cast<double>(io.writes));
        std::printf("round %d: %.3f s (processor %.3f s); pages of this attachment: %lld written, %lld read, %lld changed\n",
                    r + 1, s, c, io.writes, io.reads, io.marks);
    }
    const double syncAfter = kvp::bench::sync_page_write_ms(QFileInfo(dbPath).absolutePath());
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    std::sort(written.begin(), written.end());
    const double pages = written[written.size() / 2];
    if (forcedWrites)
        std::printf("one synchronous 8 KB write on this disk: %.2f ms before the rounds, %.2f ms after (a probe: other work"
                " on the disk changes it); the run wrote %.0f pages (median), its wall time beyond its processor time is"
                " %.2f ms per page written\n",
                syncBefore, syncAfter, pages, pages > 0 ? (times[times.size() / 2] - cpus[cpus.size() / 2]) * 1000 / pages : 0.0);
    std::printf("export of %d payments over %d providers (text and DBF%s): median %.3f s, processor time %.3f s"
                " (target < 3 s)\n", payments, providers,
                forcedWrites ? ", forced writes as kvp-db makes the database" : ", ASYNCHRONOUS writes: not as kvp-db makes the database",
                times[times.size() / 2], cpus[cpus.size() / 2]);
    return 0;
}
