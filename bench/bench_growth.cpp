// How a cashier's actions cost as the history grows: for each history size (payment rows of earlier
// days, commission rows included, with their receipts, payment orders, shifts and journaled sales, the
// demo cashier's and the administrator's; a few receipts of two days ago and older left unprinted) a database made as kvp-db makes it (forced writes, its page
// cache), with today's open shift of the demo cashier holding --today payments, and the timed actions:
//   login check   the unprinted-receipt check of the login and of every shift close (reconcile + list)
//   collection    the collection amount up to its question (answered No)
//   list          the main window's day list: statement, first rows
//   totals        numeric "+" over the day
//   export        the registry export of today (once per size: it books the day)
//   shift close   the database half of closing the cashier's shift of today's payments (once per size)
//   shift open    the database half of opening the cashier's next shift (once per size)
//   visit         three payments stored through "OK -->" and confirmed in cash in that shift, with their
//                 journaled receipts on the Shtrih emulator (its printing wait and the driver's pauses at zero)
//   F8            the cancellation of one of the visit's payments with its return receipt on the emulator
// Each is the median of --runs runs, wall and processor time (the embedded engine runs in the process),
// with the ratio of processor times to the smallest size. The cashier's statement bound is off: on a
// loaded machine the benchmark times a long statement rather than cancel it.
//   bench_growth --history N [--history N ...] [--today N] [--runs N] [--workdir DIR] [--keep]
// Databases are kept in WORKDIR as growth_<N>.fdb with --keep and reused by later runs (the history is
// generated with the indexes of the growing tables switched off and rebuilt after, about ten times faster
// than row by row; today's payments are made again on a copy each run).
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "export/registry_export.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/shift_operations.h"
#include "fiscal/unprinted_receipts.h"
#include "fiscal/shtrih_emulator.h"
#include "base/named_settings.h"
#include "payment/payment_entry.h"
#include "payment/payment_parameters.h"
#include "payment/payment_storing.h"
#include "db/db_utils.h"
#include "base/notices.h"
#include "shell/payment_list.h"
#include "shell/payment_totals.h"
#include "shell/payment_cancellation.h"
#include "shell/fiscal_cancellation.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

using namespace kvp::db;
using namespace kvp::base;
using namespace kvp::util;

namespace {

const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("x");

class SilentDialogs : public UserDialogs {
public:
    void message(const QString&, const QString&, Icon) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(const QString&, const QString&, const QString&) override { return QString(); }
};

// A yes to every question (the visit's confirmation); a message is printed: it says why something was refused.
class YesDialogs : public SilentDialogs {
public:
    void message(const QString& text, const QString&, Icon) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool askYesNo(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override
    {
        return QStringLiteral("Ошибка кассира");
    }
};

// The real time without the register driver's pauses.
class NoWaitClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void sleep(int) override {}
};

double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void gfix(const QStringList& args, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("gfix"), args + QStringList{QStringLiteral("-user"), kUser, QStringLiteral("-password"), kPassword, path});
    p.waitForFinished(-1);
}

void exec(Database& db, const QString& sql)
{
    Query q(db.main());
    q.setPsql(sql);
    q.execute();
    db.main().commit();
}

const qint64 kFirstKey = 100000000; // keys of the history (today's start at 900000000)

// Payment rows (each payment with its commission row) of the demo cashier and the administrator: `rows`
// rows over the days before today, 100,000 a day; or today's `rows` in the open shift 'T1' of the cashier.
QString rows_block(qint64 first, qint64 rows, bool today)
{
    return QStringLiteral(R"(
EXECUTE BLOCK AS
  DECLARE N BIGINT; DECLARE I INTEGER; DECLARE D INTEGER; DECLARE OPR INTEGER; DECLARE SM VARCHAR(20);
  DECLARE U BIGINT; DECLARE SRV VARCHAR(16); DECLARE AMT NUMERIC(18,2); DECLARE DT DATE;
BEGIN
  N = 0;
  WHILE (N < %2) DO BEGIN
    I = MOD((%4 + N) / 2, 50000);
    D = IIF(%3 = 1, 0, 1 + (%4 + N) / 100000);
    OPR = IIF(%3 = 1 OR MOD(I, 2) = 0, 2, 1);
    DT = CURRENT_DATE - D;
    SM = IIF(%3 = 1, 'T1', 'H' || D || '_' || OPR);
    IF (%3 = 0 AND I < 2) THEN
      INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM, ACQ_CHEQUE)
        VALUES (:SM, :OPR, '0101', :DT, '08:00:00', :DT, '20:00:00', '');
    U = %1 + N;
    SRV = DECODE(MOD(I, 4), 0, '100', 1, '110', 2, '120', '130');
    AMT = 100 + MOD(I, 900) + MOD(I, 100) / 100.0;
    INSERT INTO FR (FR_UID, TXT, SM, COM, RCPT, ERR, PODR, DAT)
      VALUES (:U, 'Оплата', :AMT + 10, '10.00', '1', IIF(:D >= 2 AND MOD(:I, 997) = 5, '1', '0'), '0101', :DT);
    INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_UID, COM_TYPE, FR_UID,
                          FIO, AB_NOM)
      VALUES (:U, :AMT, :DT, '10:00:00', :OPR, :SM, '0101', :SRV, :U + 1, '1', :U, 'Клиент ' || :I, :I);
    INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_TYPE, FR_UID)
      VALUES (:U + 1, 10, :DT, '10:00:00', :OPR, :SM, '0101', CAST(:SRV AS INTEGER) + 1, '1', :U);
    IF (SRV = '130') THEN
      INSERT INTO PP (UID, KOD_ORG, NOM_PP, KBK, OKATO) VALUES (:U, '4', :U / 20, '1', '1');
    INSERT INTO DEVICE_OPS (ID, DEVICE, KIND, STATE, AMOUNT, SMENA_NOM, REF, NUM_BEFORE, NUM_AFTER, OPER_NOM)
      VALUES (:U, 'fiscal', 'sale', 'done', :AMT + 10, :SM, :U, :I, :I + 1, :OPR);
    N = N + 2;
  END
END)").arg(first).arg(rows).arg(today ? 1 : 0).arg(first - kFirstKey);
}

// The growing tables' own indexes, switched off while the history is written and rebuilt after.
void set_indexes(Database& db, bool active)
{
    QStringList names;
    {
        Query q(db.main(), QStringLiteral("select trim(i.rdb$index_name) from rdb$indices i where coalesce(i.rdb$system_flag, 0) = 0 "
                                          "and i.rdb$relation_name in ('PAYMENTS', 'FR', 'PP', 'DEVICE_OPS') and not exists ("
                                          "select 1 from rdb$relation_constraints c where c.rdb$index_name = i.rdb$index_name)"));
        for (q.open(); !q.eof(); q.next())
            names << q.text(0);
        q.close();
        db.main().commit();
    }
    for (const QString& n : names)
        exec(db, QStringLiteral("ALTER INDEX %1 %2").arg(n, active ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE")));
}

QString history_database(const QString& dir, qint64 history, bool keep)
{
    const QString path = QDir(dir).filePath(QStringLiteral("growth_%1.fdb").arg(history));
    if (keep && QFile::exists(path))
        return path;
    QFile::remove(path);
    // made under another name and renamed once whole: a run stopped half-way leaves no database that a
    // later run with --keep would take for a whole history
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    QElapsedTimer t;
    t.start();
    const double c0 = cpu_ms();
    SchemaInstaller::create(part, kUser, kPassword, true);
    gfix({QStringLiteral("-write"), QStringLiteral("async")}, part); // the generation only
    {
        Database db;
        db.attach(part, kUser, kPassword);
        db.setStatementBound(std::chrono::milliseconds(0)); // a million rows per statement
        set_indexes(db, false);
        // The running totals' trigger (an update of PMNT_TOTALS per payment row) is off while the
        // history is written; each block's totals are inserted by one grouped statement in the block's
        // transaction, the rows the trigger would have left.
        exec(db, QStringLiteral("ALTER TRIGGER PAYMENTS_AIUD1 INACTIVE"));
        const qint64 step = 1000000;
        for (qint64 done = 0; done < history; done += step) {
            const qint64 rows = std::min(step, history - done);
            Query block(db.main());
            block.setPsql(rows_block(kFirstKey + done, rows, false));
            block.execute();
            Query totals(db.main(), QStringLiteral(
                "INSERT INTO PMNT_TOTALS (TR_ID, DAT, OPER_NOM, SMENA_NOM, KOD_SRV, CNT, SUM_PRIH)"
                " SELECT CURRENT_TRANSACTION, DAT, OPER_NOM, SMENA_NOM, KOD_SRV, COUNT(*), SUM(SUM_PRIH) FROM PAYMENTS"
                " WHERE UID BETWEEN '%1' AND '%2' GROUP BY DAT, OPER_NOM, SMENA_NOM, KOD_SRV")
                                     .arg(kFirstKey + done).arg(kFirstKey + done + rows - 1));
            totals.execute();
            db.main().commit();
            const double s = t.elapsed() / 1000.0;
            std::printf("  %lld rows written, %.0f s (%.0f rows/s, processor %.0f s)\n", static_cast<long long>(done + rows), s,
                        s > 0 ? (done + rows) / s : 0.0, (cpu_ms() - c0) / 1000.0);
            std::fflush(stdout);
        }
        exec(db, QStringLiteral("ALTER TRIGGER PAYMENTS_AIUD1 ACTIVE"));
        const double written = t.elapsed() / 1000.0, writtenCpu = (cpu_ms() - c0) / 1000.0;
        set_indexes(db, true);
        // the processor time says what a machine with a free processor would take
        std::printf("history %lld rows: written in %.0f s (%.0f rows/s, processor %.0f s), indexes rebuilt in %.0f s"
                    " (processor %.0f s)\n",
                    static_cast<long long>(history), written, written > 0 ? history / written : 0.0, writtenCpu,
                    t.elapsed() / 1000.0 - written, (cpu_ms() - c0) / 1000.0 - writtenCpu);
        std::fflush(stdout);
    }
    gfix({QStringLiteral("-write"), QStringLiteral("sync")}, part); // as kvp-db makes it
    if (!QFile::rename(part, path))
        throw DbError(QStringLiteral("cannot rename ") + part);
    return path;
}

struct Figure {
    double wall = 0, cpu = 0;
};

Figure timed(int runs, const std::function<void()>& action)
{
    std::vector<double> w, c;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const double c0 = cpu_ms();
        action();
        c.push_back(cpu_ms() - c0);
        w.push_back(t.nsecsElapsed() / 1e6);
    }
    return {median(w), median(c)};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    std::vector<qint64> sizes;
    qint64 today = 100000; // rows: 50,000 payments and their commission rows
    int runs = 5;
    bool keep = false;
    QString dir = QDir::tempPath();
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--history") && i + 1 < args.size())
            sizes.push_back(args[++i].toLongLong());
        else if (args[i] == QLatin1String("--today") && i + 1 < args.size())
            today = args[++i].toLongLong() * 2;
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--workdir") && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else {
            std::fprintf(stderr, "bench_growth --history N [--history N ...] [--today PAYMENTS] [--runs N] [--workdir DIR] [--keep]\n");
            return 2;
        }
    }
    if (sizes.empty())
        sizes = {0, 1000000};
    std::sort(sizes.begin(), sizes.end());
    QDir().mkpath(dir);
    const std::vector<QString> actions = {QStringLiteral("login check"), QStringLiteral("collection"), QStringLiteral("list"),
                                          QStringLiteral("totals"), QStringLiteral("export"), QStringLiteral("shift close"),
                                          QStringLiteral("shift open"), QStringLiteral("visit"), QStringLiteral("F8")};
    std::map<qint64, std::map<QString, Figure>> table;
    try {
        for (qint64 size : sizes) {
            const QString base = history_database(dir, size, keep);
            const QString path = QDir(dir).filePath(QStringLiteral("growth_run.fdb"));
            QFile::remove(path);
            QFile::copy(base, path);
            Database db;
            db.attach(path, kUser, kPassword);
            // Today's rows are one long statement, and on a loaded machine (or under nice) an action's
            // statement may outlast the cashier's bound: the benchmark times them, it does not cancel them.
            db.setStatementBound(std::chrono::milliseconds(0));
            exec(db, QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES "
                                    "('T1', '2', '0101', CURRENT_DATE, '08:00:00')"));
            exec(db, QStringLiteral("UPDATE OPERATOR SET SMENA_NOM='T1' WHERE OPER_NOM='2'"));
            exec(db, rows_block(900000000, today, true));

            WorkingState ws;
            ws.cur_oper_nom = QStringLiteral("2");
            ws.cur_role = QStringLiteral("2");
            ws.cur_podr = QStringLiteral("0101");
            ws.cur_smena_nom = QStringLiteral("T1");
            ws.fr_driver = 4;
            SystemClock wallClock; // the check and the collection compare dates with current_date
            Log log(QDir(dir).filePath(QStringLiteral("growth_log")), &wallClock);
            SilentDialogs dialogs;
            Notices notices;
            DbUtils utils(db, log);
            kvp::fiscal::FiscalRegisterSession reg(ws, log, wallClock, dialogs);
            kvp::fiscal::ShiftOperationsService shifts(reg, db, utils, ws, log, wallClock, dialogs, notices);
            std::map<QString, Figure>& row = table[size];
            row[actions[0]] = timed(runs, [&] {
                kvp::fiscal::UnprintedReceipts u(reg, shifts.reconciliation(), db, ws, log, dialogs);
                u.run();
            });
            row[actions[1]] = timed(runs, [&] { shifts.collection(); });
            kvp::shell::PaymentList list(ws, db);
            list.day = wallClock.today();
            row[actions[2]] = timed(runs, [&] {
                list.open_pmnts();
                list.fetch(200);
                db.main().commit();
            });
            row[actions[3]] = timed(runs, [&] {
                kvp::shell::PaymentTotals t(list, db);
                t.totals();
                db.main().commit();
            });
            row[actions[4]] = timed(1, [&] {
                kvp::exporting::RegistryExport e(db, log, wallClock, {dir, wallClock.today()});
                const kvp::exporting::ExportResult r = e.run(wallClock.today());
                if (!r.error.isEmpty())
                    std::printf("export: %s\n", qPrintable(r.error));
            });
            row[actions[5]] = timed(1, [&] {
                if (!shifts.closeRow(QString()))
                    std::printf("shift close failed\n");
            });
            row[actions[6]] = timed(1, [&] {
                if (!shifts.openRow())
                    std::printf("shift open failed\n");
            });
            {
                // the visit on the Shtrih emulator, in the shift just opened
                const QString desk = QDir(dir).filePath(QStringLiteral("desk"));
                QDir().mkpath(QDir(desk).filePath(QStringLiteral("fr_emul")));
                QFile ini(QDir(desk).filePath(QStringLiteral("fr_emul/emulator.ini")));
                ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
                ini.write("[shtrih]\nprinting_ms=0\n");
                ini.close();
                NoWaitClock noWait;
                YesDialogs yes;
                WorkingState vws = ws;
                vws.fr_driver = kvp::fiscal::FrShtrihFiscal;
                vws.fr_port = QStringLiteral("COM1");
                vws.fr_password = QStringLiteral("30");
                vws.work_folder = desk;
                vws.cur_oper_name = QStringLiteral("Смирнова Е.А.");
                kvp::fiscal::FiscalRegisterSession vreg(vws, log, noWait, yes);
                kvp::fiscal::ShiftOperationsService vshifts(vreg, db, utils, vws, log, noWait, yes, notices);
                vreg.create_driver();
                vws.fr_connected = vreg.fr_connect() == 0;
                if (auto* sh = dynamic_cast<kvp::fiscal::ShtrihEmulator*>(vreg.printer()->shtrih()))
                    sh->setShift(true, QDateTime::currentDateTime().addSecs(-600));
                vreg.fr_disconnect();
                NamedSettings::load(db, vws);
                kvp::payment::PaymentEntry entry(db, utils, vws, log, yes);
                entry.setRegister(&vreg, &vshifts.reconciliation());
                kvp::payment::PaymentStore store(db, vws, log, yes, noWait);
                int n = 0;
                row[actions[7]] = timed(runs, [&] {
                    entry.reset();
                    entry.pending.clear();
                    ++n;
                    for (const auto& [kod, account] : {std::pair{"100", QString::number(2000000 + n)},
                                                       std::pair{"110", QString::number(20000000 + n)},
                                                       std::pair{"120", QString::number(n)}}) {
                        kvp::payment::PaymentParameters p(db.entry(), vws, log, yes, noWait);
                        p.setStoring(&store);
                        p.setPendingPayments(&entry);
                        kvp::payment::PaymentOpening o;
                        o.clientName = QStringLiteral("Клиент Бенчмарков");
                        p.load(o);
                        p.chooseService(QString::fromLatin1(kod));
                        p.edit().PHONE_NUM = QStringLiteral("89171234567");
                        p.edit().NOM_AB = account;
                        p.editAmount(QStringLiteral("100"));
                        p.leaveAmountField();
                        if (!p.ok())
                            std::printf("visit: payment not stored\n");
                    }
                    if (!entry.confirm(false))
                        std::printf("visit: not confirmed\n");
                });
                kvp::shell::FiscalCancellationDevices devices(vreg);
                std::vector<QString> uids;
                {
                    Query q(db.main(), QStringLiteral("SELECT UID FROM PAYMENTS WHERE SMENA_NOM = :S AND KOD_SRV = '100'"));
                    q.setParam(QStringLiteral("S"), vws.cur_smena_nom);
                    for (q.open(); !q.eof(); q.next())
                        uids.push_back(q.text(0));
                    q.close();
                    db.main().commit();
                }
                size_t next = 0;
                row[actions[8]] = timed(std::min<int>(runs, static_cast<int>(uids.size())), [&] {
                    kvp::shell::PaymentCancellation c(vws, db, utils, log, yes, devices);
                    if (c.cancel(uids[next++], true) != kvp::shell::PaymentCancellation::Result::Deleted)
                        std::printf("F8: payment not cancelled\n");
                });
            }
            // each size's figures as soon as they are taken: a long run stopped later keeps them
            double sizeLoad[3] = {0, 0, 0};
            getloadavg(sizeLoad, 3);
            std::printf("history %lld rows done (load average %.2f %.2f %.2f):\n", static_cast<long long>(size),
                        sizeLoad[0], sizeLoad[1], sizeLoad[2]);
            for (const QString& a : actions)
                std::printf("  %-12s %9.1f ms wall, %9.1f ms processor\n", qPrintable(a), row[a].wall, row[a].cpu);
            std::fflush(stdout);
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::printf("\n%-12s", "action");
    for (qint64 size : sizes)
        std::printf(" | %10lld rows: wall / cpu ms (cpu ratio)", static_cast<long long>(size));
    std::printf("\n");
    for (const QString& a : actions) {
        std::printf("%-12s", qPrintable(a));
        const double base = table[sizes.front()][a].cpu;
        for (qint64 size : sizes) {
            const Figure f = table[size][a];
            std::printf(" | %9.1f / %9.1f (%5.2f)                ", f.wall, f.cpu, base > 0 ? f.cpu / base : 0.0);
        }
        std::printf("\n");
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f; forced writes, as kvp-db creates the database\n", load[0], load[1], load[2]);
    return 0;
}
