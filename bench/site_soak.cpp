// site_soak: a site in a box under faults. One database on the Firebird server of this computer (a file of
// its own in a folder of its own), kvp-central on 127.0.0.1, and N desks, each its own process of this
// program built through the same object main() uses, headless, with its own register and pinpad emulators,
// serving M visits each; meanwhile faults at random from a fixed seed: register and pinpad faults inside the
// desks, desks killed (SIGKILL) and started again, a desk's database connection cut by the server, the
// central server stopped and started again, a registry export and a mailing run while desks work. At the end
// it runs "kvp-db check", compares every register tape with the database and prints one table.
//
//   site_soak [--desks N] [--visits M] [--seed S] [--faults RATE] [--no-central] [--no-connection-cuts]
//             [--keep DIR] [--server HOST] [--password P]
// The server and its SYSDBA password default to KVP_TEST_FB_SERVER / KVP_TEST_FB_PASSWORD (dev-env.sh),
// else localhost and masterkey. Exit 0 when lost, doubled and unresolved are all 0, 1 otherwise, 2 on bad
// arguments, 3 when the site could not be set up. Everything it started is ended by process id when it
// ends, also on Ctrl+C; the database file and the folders go with it unless --keep names a folder.
#include "site_soak.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "util/md5.h"
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace kvp::db;
using namespace kvp::soak;

namespace {

// Set only by on_signal. The loop in Site::run and the wait loop in run_tool poll it, so a signal
// ends the soak at their next check and not inside the handler.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// Flushes after every line, so the table and the messages appear at once even when stdout is a
// pipe or a file.
void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Binds a loopback socket to port 0 so the kernel chooses a port, reads that number back with
// getsockname, then closes the socket. kvp-central is later given the number and binds it itself.
int unused_port()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Filled by main from the command line. main keeps desks within 1..32, visits at 1 or more, and
// faultRate within 0..1. server and password start from the environment or their defaults.
struct Options {
    int desks = 4;
    int visits = 500;
    unsigned seed = 1;
    double faultRate = 0.1;
    bool central = true;
    bool connectionCuts = true;
    QString keep;
    QString server;
    QString password;
};

// A child process ended by its id: the desks, the central server, the tools.
class Child {
public:
    // Stopping in the destructor means a Child that goes out of scope, as on every return of
    // run_tool, leaves no process behind.
    ~Child() { stop(); }
    QProcess& p() { return proc_; }
    // Not const, because the zero-timeout wait can change the state. Callers call it before they
    // read exitStatus or exitCode.
    bool running()
    {
        if (proc_.state() != QProcess::NotRunning)
            proc_.waitForFinished(0); // the process's end is noticed here, outside an event loop
        return proc_.state() != QProcess::NotRunning;
    }
    // QProcess gives 0 when no process runs. kill9 and stop check running() first, so ::kill is
    // never sent pid 0, which would signal the whole process group.
    qint64 pid() const { return proc_.processId(); }
    // Output and errors are appended to one file, so every start of a desk adds to the same
    // desk.out. Whether the start worked is not returned: callers ask running().
    void start(const QString& program, const QStringList& args, const QString& outFile)
    {
        proc_.setProgram(program);
        proc_.setArguments(args);
        proc_.setStandardOutputFile(outFile, QIODevice::Append);
        proc_.setStandardErrorFile(outFile, QIODevice::Append);
        // it dies with the soak, whatever ends the soak
        proc_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        proc_.start();
        proc_.waitForStarted(10000);
    }
    // Gives the process no chance to clean up. chaos uses it as the desk-kill fault and the
    // central-server fault, and stop uses it when SIGTERM is not enough.
    void kill9()
    {
        if (running()) {
            ::kill(static_cast<pid_t>(pid()), SIGKILL);
            proc_.waitForFinished(10000);
        }
    }
    // SIGTERM first, then at most 5 s for the process to end, then SIGKILL through kill9.
    void stop()
    {
        if (!running())
            return;
        ::kill(static_cast<pid_t>(pid()), SIGTERM);
        if (!proc_.waitForFinished(5000))
            kill9();
    }

private:
    QProcess proc_;
};

// A tool run to its end: its exit code (-1 when it did not start or was cut), its output.
int run_tool(const QString& program, const QStringList& args, QString* output = nullptr, int ms = 600000)
{
    // The Child destructor ends the tool on every return path. Merged channels put errors into the
    // same output the caller reads.
    Child c;
    c.p().setProgram(program);
    c.p().setArguments(args);
    c.p().setProcessChannelMode(QProcess::MergedChannels);
    c.p().setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    c.p().start();
    if (!c.p().waitForStarted(10000))
        return -1;
    QElapsedTimer t;
    t.start();
    // Waits in 200 ms steps, so Ctrl+C (g_stop) or the deadline (default 600000 ms, ten minutes)
    // is noticed within about 200 ms. The tool is then stopped, -1 is returned and output is left
    // untouched.
    while (!c.p().waitForFinished(200)) {
        if (g_stop || t.elapsed() > ms) {
            c.stop();
            return -1;
        }
    }
    if (output)
        *output = QString::fromUtf8(c.p().readAll());
    // A tool that crashed gives -1, the same as one that did not start or was cut.
    return c.p().exitStatus() == QProcess::NormalExit ? c.p().exitCode() : -1;
}

// Looks first in ../src/tools beside this executable, then beside it, then in /usr/bin. When none
// of these is executable it returns the bare name, and QProcess then searches PATH for it.
QString tool(const QString& name)
{
    const QString own = QCoreApplication::applicationDirPath();
    for (const QString& c : {own + QStringLiteral("/../src/tools/") + name, own + QLatin1Char('/') + name,
                             QStringLiteral("/usr/bin/") + name})
        if (QFileInfo(c).isExecutable())
            return QFileInfo(c).absoluteFilePath();
    return name;
}

// One desk's folder, cashier name, process and restart bookkeeping. Site keeps each one behind a
// unique_ptr, because the QProcess inside Child cannot be copied or moved.
struct DeskRun {
    int index = 0;
    QString dir;
    QString user;
    Child proc;
    // Counts starts after the first one. Site::run gives up on the desk once this reaches
    // kMaxRestarts.
    int restarts = 0;
    // Set when the desk closed its shift cleanly or used up its restarts. run skips the desk from
    // then on.
    bool finished = false;
    // Recorded only when the desk is given up after too many restarts.
    int exitCode = 0;
    // 0 means no restart is pending. run sets it when the desk ends, and startDesk clears it.
    qint64 restartAt = 0; // when a killed desk is started again (ms of the soak's clock)
};

// Filled by chaos while the soak runs and by verify at the end. lost, doubled and unresolved alone
// decide the exit code of run.
struct Tally {
    int visits = 0, served = 0, stuck = 0, payments = 0, cancelled = 0, cashins = 0, collections = 0;
    // A std::map keeps the kinds sorted, so print lists them by name. The kinds counted by chaos
    // and the "fault <kind>" lines of the desks share this map.
    std::map<QString, int> faults; // by kind
    int restarts = 0;
    // The sum of the fourth word of every "served" line. print turns it into the rate of visits
    // per minute.
    qint64 workMs = 0;
    int lost = 0, doubled = 0, unresolved = 0;
    // print shows only the first 40 notes.
    QStringList notes;
};

// The sale receipts of each payment on a register tape, and how many return receipts it holds (they do not
// name the payment: the device journal does). A receipt is its lines from "КАССОВЫЙ ЧЕК №" on; it counts
// when it reached its "ИТОГ" and the device did not annul it afterwards ("ЧЕК АННУЛИРОВАН": a receipt the
// device had not closed when its desk was killed, annulled when it was started again).
int read_tape(const QString& path, std::map<QString, int>& sales)
{
    // Returns 0 and adds nothing when the tape cannot be opened, as for a desk that never printed.
    int returns = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The first word after "Номер операции: " is taken as the payment's uid. The line is trimmed
    // first, so indentation on the tape does not matter.
    static const QRegularExpression op(QStringLiteral("^Номер операции: (\\S+)"));
    bool total = false, isReturn = false;
    QStringList uids;
    // Closes the receipt being read. If it reached ИТОГ, a return receipt adds one to returns, and
    // a sale receipt adds one to sales for each uid it named. isReturn is set again by the next
    // header.
    auto finish = [&] {
        if (total) {
            if (isReturn)
                ++returns;
            else
                for (const QString& u : uids)
                    ++sales[u];
        }
        total = false;
        uids.clear();
    };
    // For example, a header, operation lines for A and B, then ИТОГ give sales[A] = sales[B] = 1
    // once the next header or the end of the file comes. An annul line after the ИТОГ drops both.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("КАССОВЫЙ ЧЕК №"))) {
            finish();
            isReturn = line.contains(QStringLiteral("ВОЗВРАТ"));
        } else if (line.startsWith(QStringLiteral("ИТОГ"))) {
            total = true;
        } else if (line.startsWith(QStringLiteral("ЧЕК АННУЛИРОВАН"))) {
            total = false;
            uids.clear();
        } else {
            const auto m = op.match(line.trimmed());
            if (m.hasMatch())
                uids << m.captured(1);
        }
    }
    // The last receipt has no header after it, so it is closed here.
    finish();
    return returns;
}

// The whole site. setUp makes the folders, the databases and the desk settings. run starts the
// desks, restarts them and injects faults until every desk has finished. verify counts the
// results, print shows them, and shutdown ends the processes and removes the database file. main
// calls shutdown and the destructor calls it again; the second call finds nothing running and
// dbFile_ empty.
class Site {
public:
    // rng_ is seeded from o_.seed. This works because o_ is declared before rng_ and so is
    // initialised first. The same seed draws the same numbers, but which desk a fault hits still
    // depends on how far each desk has got.
    explicit Site(Options o) : o_(std::move(o)), rng_(o_.seed) {}
    ~Site() { shutdown(); }

    // Returns 3 when setUp fails, 1 when interrupted or when any loss is counted, and 0 otherwise.
    int run()
    {
        if (!setUp())
            return 3;
        QElapsedTimer clock;
        clock.start();
        for (auto& d : desks_)
            startDesk(*d);
        qint64 nextEvent = chaosGap();
        // One pass every 100 ms. A desk that ended is looked at on one pass and restarted on a
        // later one.
        while (!g_stop) {
            bool all = true;
            for (auto& d : desks_) {
                if (d->finished)
                    continue;
                all = false;
                if (d->proc.running())
                    continue;
                if (d->restartAt == 0) {
                    const QStringList lines = Progress(QDir(d->dir).filePath(kProgressFile)).lines();
                    // A desk counts as finished only with a normal exit, code 0 and a "closed"
                    // line in its progress. A kill, a crash or any other code makes it a candidate
                    // for restart.
                    if (d->proc.p().exitStatus() == QProcess::NormalExit && d->proc.p().exitCode() == 0 &&
                        lines.contains(QStringLiteral("closed"))) {
                        d->finished = true;
                        continue;
                    }
                    // After 40 restarts the desk is given up. Its exit code and last progress line
                    // go into the notes.
                    if (d->restarts >= kMaxRestarts) {
                        d->finished = true;
                        d->exitCode = d->proc.p().exitCode();
                        tally_.notes << QStringLiteral("касса %1 остановлена после %2 перезапусков: %3")
                                            .arg(d->index).arg(d->restarts).arg(lines.isEmpty() ? QString() : lines.last());
                        continue;
                    }
                    // For example, a desk that ended at 12000 ms gets restartAt 12500. It is
                    // restarted on the first pass at or after that time.
                    d->restartAt = clock.elapsed() + 500;
                } else if (clock.elapsed() >= d->restartAt) {
                    ++d->restarts;
                    startDesk(*d);
                }
            }
            // True only when every desk has finished. The central restart and chaos below then no
            // longer run.
            if (all)
                break;
            // A central server killed by chaos is started again once its down time has passed.
            if (centralDownUntil_ && clock.elapsed() >= centralDownUntil_) {
                centralDownUntil_ = 0;
                startCentral();
            }
            // The next fault comes 2 to 6 s after this one ends. A tool run inside chaos can take
            // much longer than that.
            if (clock.elapsed() >= nextEvent) {
                chaos(clock.elapsed());
                nextEvent = clock.elapsed() + chaosGap();
            }
            QThread::msleep(100);
        }
        elapsedMs_ = clock.elapsed();
        // On interrupt there is no verify and no table. main's shutdown ends the processes.
        if (g_stop) {
            say(QStringLiteral("Прервано: остановлены все запущенные процессы."));
            return 1;
        }
        if (central_.running())
            central_.stop();
        if (centralDownUntil_)
            ++tally_.faults[QStringLiteral("central-down")];
        verify();
        print();
        return tally_.lost == 0 && tally_.doubled == 0 && tally_.unresolved == 0 ? 0 : 1;
    }

    // Without --keep, the QTemporaryDir held in tmp_ removes the folder itself when Site is
    // destroyed. dbFile_ is empty when the database was never made, so nothing is removed then.
    void shutdown()
    {
        for (auto& d : desks_)
            d->proc.stop();
        central_.stop();
        if (!dbFile_.isEmpty() && o_.keep.isEmpty())
            QFile::remove(dbFile_); // the folder is ours; the server's handle of it goes with its last attachment
        dbFile_.clear();
    }

private:
    static constexpr int kMaxRestarts = 40;
    Options o_;
    std::mt19937 rng_;
    std::unique_ptr<QTemporaryDir> tmp_;
    // dbFile_ is empty when the site database was not created or after shutdown. siteKey_ is the
    // key that setUpCentral got from kvp-central.
    QString root_, dbFile_, centralDb_, siteKey_;
    int centralPort_ = 0;
    // Time on the soak clock, in ms, when the central server is started again. 0 while it is up or
    // not used.
    qint64 centralDownUntil_ = 0;
    Child central_;
    std::vector<std::unique_ptr<DeskRun>> desks_;
    Tally tally_;
    qint64 elapsedMs_ = 0;
    // Keeps its initial text when verify never ran, for example after an interrupt.
    QString checkVerdict_ = QStringLiteral("не запускалась");

    // The server name, a colon and the database file path. The same string is written into each
    // desk's "database" file.
    QString connection() const { return o_.server + QLatin1Char(':') + dbFile_; }
    // Gives 2000 to 5999 ms; for example, a draw of 4005 gives 2000 + 5 = 2005.
    qint64 chaosGap() { return 2000 + static_cast<qint64>(rng_() % 4000u); }

    bool setUp()
    {
        // Without --keep, a temporary folder with a random suffix is used. With --keep, the named
        // folder is made if needed, and an old site.fdb is removed so the schema is created fresh.
        if (o_.keep.isEmpty()) {
            tmp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvp-soak-XXXXXX"));
            root_ = tmp_->path();
        } else {
            root_ = QDir(o_.keep).absolutePath();
            QDir().mkpath(root_);
        }
        // the server's own process makes and opens the database file there
        QFile::setPermissions(root_, QFileDevice::Permissions(0x7777));
        dbFile_ = QDir(root_).filePath(QStringLiteral("site.fdb"));
        QFile::remove(dbFile_);
        // When creating, attaching or adding cashiers throws, dbFile_ is cleared, so shutdown does
        // not try to remove the file.
        try {
            SchemaInstaller::create(connection(), QStringLiteral("SYSDBA"), o_.password, true);
            Database db;
            db.attach(connection(), QStringLiteral("SYSDBA"), o_.password);
            addCashiers(db);
        } catch (const DbError& e) {
            say(QStringLiteral("Не удалось создать базу данных площадки %1: %2").arg(connection(), e.message()));
            dbFile_.clear();
            return false;
        }
        // The central server must be set up before the desk folders, because its port and site key
        // are written into every fr.ini below.
        if (o_.central && !setUpCentral())
            return false;
        for (int i = 1; i <= o_.desks; ++i) {
            auto d = std::make_unique<DeskRun>();
            d->index = i;
            d->dir = QDir(root_).filePath(QStringLiteral("desk%1").arg(i));
            d->user = QStringLiteral("Кассир %1").arg(i);
            QDir().mkpath(d->dir);
            // Each desk folder gets a "database" file holding the connection string and an fr.ini
            // with CRLF lines. When the central server is used, fr.ini also gets its address, a 3
            // s timeout and the site key.
            QFile db(QDir(d->dir).filePath(QStringLiteral("database")));
            db.open(QIODevice::WriteOnly);
            db.write(connection().toUtf8() + '\n');
            QFile ini(QDir(d->dir).filePath(QStringLiteral("fr.ini")));
            ini.open(QIODevice::WriteOnly);
            QString text = QStringLiteral("driver=shtrihf\r\nport=1\r\ncheck_width=40\r\npinpad=sbrf\r\ndbpass=%1\r\n").arg(o_.password);
            if (o_.central)
                text += QStringLiteral("serv=http://127.0.0.1:%1\r\ntimeout=3\r\nsitekey=%2\r\n").arg(centralPort_).arg(siteKey_);
            ini.write(text.toUtf8());
            desks_.push_back(std::move(d));
        }
        say(QStringLiteral("Площадка: %1, касс %2, визитов на кассу %3, начальное число %4%5")
                .arg(root_).arg(o_.desks).arg(o_.visits).arg(o_.seed)
                .arg(o_.central ? QStringLiteral(", центральный сервер 127.0.0.1:%1").arg(centralPort_) : QString()));
        return true;
    }

    // A cashier of her own for each desk (a shift belongs to a cashier), password 1111.
    void addCashiers(Database& db)
    {
        // One operator per desk, numbered 101, 102 and so on, named like the --user that startDesk
        // passes. The password is stored as the upper-case MD5 hex of "1111". verify's oper_nom >
        // '100' picks out exactly these cashiers.
        for (int i = 1; i <= o_.desks; ++i) {
            Query q(db.main(), QStringLiteral("insert into operator (oper_nom, oper, pass, podr, usrrol, usr, operdays) "
                                              "values (:n, :name, :p, '0101', '2', :usr, 0)"));
            q.setParam(QStringLiteral("n"), QString::number(100 + i));
            q.setParam(QStringLiteral("name"), QStringLiteral("Кассир %1").arg(i));
            q.setParam(QStringLiteral("p"), kvp::util::md5(QStringLiteral("1111")).toUpper());
            q.setParam(QStringLiteral("usr"), QStringLiteral("S%1").arg(100 + i));
            q.execute();
        }
        // One commit after all the inserts, in the site database and the central one alike.
        db.main().commit();
    }

    // Creates the central database with --demo, adds the same cashiers, gets a site key, picks a
    // port and starts the server. Any failure returns false, and run then ends with 3.
    bool setUpCentral()
    {
        centralDb_ = QDir(root_).filePath(QStringLiteral("central.fdb"));
        QString out;
        if (run_tool(tool(QStringLiteral("kvp-central")), {QStringLiteral("create"), centralDb_, QStringLiteral("--demo")}, &out) != 0) {
            say(QStringLiteral("Не удалось создать базу центрального сервера: ") + out);
            return false;
        }
        try {
            Database db;
            // Attached by file path alone with SYSDBA/masterkey, unlike the site database, which
            // goes through o_.server and o_.password.
            db.attach(centralDb_, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
            addCashiers(db);
        } catch (const DbError& e) {
            say(QStringLiteral("База центрального сервера: ") + e.message());
            return false;
        }
        if (run_tool(tool(QStringLiteral("kvp-central")), {QStringLiteral("sitekey"), centralDb_, QStringLiteral("Пункт 0101")}, &out) != 0) {
            say(QStringLiteral("Не удалось выдать ключ площадки: ") + out);
            return false;
        }
        static const QRegularExpression key(QStringLiteral("sitekey=(\\S+)"));
        const auto m = key.match(out);
        // Takes the text after "sitekey=" up to the first whitespace. When the output has no such
        // text, it takes the last line of the trimmed output.
        siteKey_ = m.hasMatch() ? m.captured(1) : out.trimmed().split(QLatin1Char('\n')).last().trimmed();
        centralPort_ = unused_port();
        return startCentral();
    }

    // Returns whether the server is still running right after start, so a server that exits at
    // once fails setUp. When run restarts it, the result is not used.
    bool startCentral()
    {
        central_.start(tool(QStringLiteral("kvp-central")),
                       {QStringLiteral("serve"), centralDb_, QStringLiteral("--port"), QString::number(centralPort_),
                        QStringLiteral("--log"), root_},
                       QDir(root_).filePath(QStringLiteral("central.out")));
        return central_.running();
    }

    // Starts this same executable with "desk" as its first argument, which main passes to
    // run_desk. The offscreen platform lets the desk's windows run without a display. Every start
    // of a desk gets the same index and seed.
    void startDesk(DeskRun& d)
    {
        d.restartAt = 0;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        d.proc.p().setProcessEnvironment(env);
        d.proc.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("desk"), d.dir, QStringLiteral("--user"), d.user, QStringLiteral("--index"),
                      QString::number(d.index), QStringLiteral("--visits"), QString::number(o_.visits),
                      QStringLiteral("--seed"), QString::number(o_.seed), QStringLiteral("--faults"),
                      QString::number(o_.faultRate)},
                     QDir(d.dir).filePath(QStringLiteral("desk.out")));
    }

    // A desk at work: running, and with a few visits served since it was last started (a desk killed again
    // and again while it starts would never get on).
    DeskRun* runningDesk()
    {
        // Only desks with at least 3 "served" lines after their last "start" line count as at
        // work.
        std::vector<DeskRun*> up;
        for (auto& d : desks_) {
            if (!d->proc.running())
                continue;
            const QStringList lines = Progress(QDir(d->dir).filePath(kProgressFile)).lines();
            const qsizetype start = lines.lastIndexOf(QStringLiteral("start"));
            if (lines.mid(start).filter(QRegularExpression(QStringLiteral("^served "))).size() >= 3)
                up.push_back(d.get());
        }
        // Returns null when no desk qualifies. The fault is then skipped and not counted.
        return up.empty() ? nullptr : up[rng_() % up.size()];
    }

    // One fault of the site while the desks work.
    void chaos(qint64 now)
    {
        // A fault rate of 0 also turns off the site faults. Otherwise faultRate is used only by
        // the desks.
        if (o_.faultRate <= 0)
            return;
        // The draws 0 and 1 kill a desk, 2 cuts a connection, 3 stops the central server, 4 runs
        // the export and 5 runs the mailing. A 2 with --no-connection-cuts or a 3 with
        // --no-central falls through to the mailing run.
        const int kind = static_cast<int>(rng_() % 6u);
        if (kind <= 1) {
            if (DeskRun* d = runningDesk()) {
                d->proc.kill9();
                ++tally_.faults[QStringLiteral("desk-kill9")];
            }
        } else if (kind == 2 && o_.connectionCuts) {
            // the server drops a desk's connection, as when the server was restarted under it
            if (DeskRun* d = runningDesk()) {
                try {
                    Database db;
                    db.attach(connection(), QStringLiteral("SYSDBA"), o_.password);
                    // Deleting a row from mon$attachments makes Firebird end that attachment. The
                    // row is matched by the desk's process id. The fault is counted whenever the
                    // delete succeeds, even if no row matched.
                    Query q(db.main(), QStringLiteral("delete from mon$attachments where mon$remote_pid = :p"));
                    q.setParam(QStringLiteral("p"), static_cast<int>(d->proc.pid()));
                    q.execute();
                    db.main().commit();
                    ++tally_.faults[QStringLiteral("db-connection-cut")];
                } catch (const DbError& e) {
                    tally_.notes << QStringLiteral("разрыв соединения не удался: ") + e.message();
                }
            }
        } else if (kind == 3 && o_.central) {
            if (central_.running()) {
                central_.kill9();
                // The server stays down for 3000 to 7999 ms. run starts it again once that time
                // has passed.
                centralDownUntil_ = now + 3000 + static_cast<qint64>(rng_() % 5000u);
                ++tally_.faults[QStringLiteral("central-down")];
            }
        } else if (kind == 4) {
            // Runs in the first desk's folder with today's date. While run_tool waits, which can
            // be up to ten minutes, no desk is restarted and no other fault happens. The run is
            // counted even when it fails.
            const int rc = run_tool(tool(QStringLiteral("kvp-export")),
                                    {QStringLiteral("--date"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                                     QStringLiteral("--workdir"), desks_.front()->dir});
            ++tally_.faults[QStringLiteral("export-run")];
            if (rc < 0)
                tally_.notes << QStringLiteral("выгрузка реестров не завершилась");
        } else {
            // The exit code of the mailing run is not looked at.
            run_tool(tool(QStringLiteral("kvp-mail")), {QStringLiteral("--workdir"), desks_.front()->dir});
            ++tally_.faults[QStringLiteral("mail-run")];
        }
    }

    // What the desks wrote, the tapes against the database, the device journal, and kvp-db check.
    void verify()
    {
        // sales counts each uid's sale receipts on all the tapes. returns counts each uid's
        // finished refunds in the device journal.
        std::map<QString, int> sales, returns;
        std::map<QString, int> tapeReturns; // by the desk's cashier
        for (auto& d : desks_) {
            // Restarts are summed here, so print shows them only after verify has run.
            tally_.restarts += d->restarts;
            for (const QString& l : Progress(QDir(d->dir).filePath(kProgressFile)).lines()) {
                // The first word gives the kind of line. A "served" line has "stuck" as its third
                // word when the visit stuck and the milliseconds as its fourth. A "fault" line
                // names its kind second. A cancelled, cashin or collection line counts when its
                // flag word is "1". split always returns at least one element, so w[0] exists.
                const QStringList w = l.split(QLatin1Char(' '));
                if (w[0] == QLatin1String("visit"))
                    ++tally_.visits;
                else if (w[0] == QLatin1String("served")) {
                    ++tally_.served;
                    tally_.stuck += w.value(2) == QLatin1String("stuck");
                    tally_.workMs += w.value(3).toLongLong();
                } else if (w[0] == QLatin1String("fault"))
                    ++tally_.faults[w.value(1)];
                else if (w[0] == QLatin1String("cancelled"))
                    tally_.cancelled += w.value(2) == QLatin1String("1");
                else if (w[0] == QLatin1String("cashin"))
                    tally_.cashins += w.value(1) == QLatin1String("1");
                else if (w[0] == QLatin1String("collection"))
                    tally_.collections += w.value(1) == QLatin1String("1");
            }
            // Keyed by the cashier number as text (100 + index), the same form as
            // device_ops.oper_nom.
            tapeReturns[QString::number(100 + d->index)] =
                read_tape(QDir(d->dir).filePath(QStringLiteral("fr_emul/shtrih.tape.txt")), sales);
        }
        try {
            Database db;
            db.attach(connection(), QStringLiteral("SYSDBA"), o_.password);
            // every payment of the desks' cashiers: printed ("0") or not
            std::map<QString, QString> stored;
            // Maps each payment's uid to its FR error text: empty when it has no fr row, "0" when
            // it was printed.
            Query q(db.main(), QStringLiteral("select p.uid, coalesce(f.err, '') from payments p left join fr f on f.fr_uid = p.fr_uid "
                                              "where p.com_uid is not null and p.oper_nom > '100'"));
            for (q.open(); !q.eof(); q.next())
                stored[q.text(0)] = q.text(1);
            q.close();
            tally_.payments = static_cast<int>(stored.size());
            // the returns the registers made, by payment, and per desk against its tape
            std::map<QString, int> journalReturns;
            Query refunds(db.main(), QStringLiteral("select ref, oper_nom from device_ops where device = 'fiscal' and "
                                                    "kind = 'refund' and state = 'done' and oper_nom > '100'"));
            for (refunds.open(); !refunds.eof(); refunds.next()) {
                ++returns[refunds.text(0)];
                ++journalReturns[refunds.text(1)];
            }
            refunds.close();
            // Compares the return receipts on each desk's tape with its finished refunds in the
            // journal. For example, 3 on the tape and 2 in the journal add 1 to lost; 2 on the
            // tape and 3 in the journal add 1 to unresolved.
            for (const auto& [oper, onTape] : tapeReturns) {
                const int journalled = journalReturns.count(oper) ? journalReturns[oper] : 0;
                if (onTape > journalled) {
                    tally_.lost += onTape - journalled;
                    tally_.notes << QStringLiteral("касса кассира %1: чеков возврата на ленте %2, в журнале %3")
                                        .arg(oper).arg(onTape).arg(journalled);
                } else if (onTape < journalled) {
                    tally_.unresolved += journalled - onTape;
                    tally_.notes << QStringLiteral("касса кассира %1: возвратов в журнале %2, на ленте %3")
                                        .arg(oper).arg(journalled).arg(onTape);
                }
            }
            // Every uid either in the database or on a tape is checked once.
            std::set<QString> uids;
            for (const auto& s : stored)
                uids.insert(s.first);
            for (const auto& s : sales)
                uids.insert(s.first);
            for (const QString& uid : uids) {
                const int sold = sales.count(uid) ? sales[uid] : 0;
                const int back = returns.count(uid) ? returns[uid] : 0;
                const auto it = stored.find(uid);
                // The first case that matches wins. Some examples: sold 2 counts as doubled.
                // Stored with "0" and sold 1 is fine. Stored with "0" and sold 0 is lost. Not
                // stored and sold 1 is lost. Stored with another error text and sold 0 is
                // unresolved. Stored with an error text and sold 1 gives a note only.
                if (sold > 1 || back > 1 || back > sold) {
                    ++tally_.doubled;
                    tally_.notes << QStringLiteral("платеж %1: продаж на ленте %2, возвратов %3").arg(uid).arg(sold).arg(back);
                } else if (it != stored.end() && back > 0) {
                    ++tally_.lost;
                    tally_.notes << QStringLiteral("платеж %1 возвращен на кассе, но остался в базе").arg(uid);
                } else if (it != stored.end() && it->second == QLatin1String("0") && sold - back != 1) {
                    ++tally_.lost;
                    tally_.notes << QStringLiteral("платеж %1 отмечен напечатанным, на ленте его чека нет").arg(uid);
                } else if (it == stored.end() && sold - back == 1) {
                    ++tally_.lost;
                    tally_.notes << QStringLiteral("чек платежа %1 напечатан, платежа в базе нет").arg(uid);
                } else if (it != stored.end() && it->second != QLatin1String("0") && sold - back != 1) {
                    ++tally_.unresolved;
                    tally_.notes << QStringLiteral("чек платежа %1 не напечатан (FR.ERR %2)").arg(uid, it->second);
                } else if (it != stored.end() && it->second != QLatin1String("0")) {
                    // registered once, its paper incomplete: the money is right, the cashier prints a copy
                    tally_.notes << QStringLiteral("чек платежа %1 на ленте есть, в базе FR.ERR %2").arg(uid, it->second);
                }
            }
            // Every device operation still in intent or unknown adds one to unresolved.
            Query open(db.main(), QStringLiteral("select id, device, kind, state, ref from device_ops where state in ('intent', 'unknown')"));
            for (open.open(); !open.eof(); open.next()) {
                ++tally_.unresolved;
                tally_.notes << QStringLiteral("операция устройства %1 (%2 %3, %4) без исхода: %5")
                                    .arg(open.text(0), open.text(1), open.text(2), open.text(4), open.text(3));
            }
            open.close();
            // Every shift of a soak cashier with no close date adds one to unresolved.
            Query shifts(db.main(), QStringLiteral("select count(*) from smena where cls_dat is null and oper_nom > '100'"));
            shifts.open();
            const int unclosed = shifts.eof() ? 0 : shifts.text(0).toInt();
            shifts.close();
            if (unclosed > 0) {
                tally_.unresolved += unclosed;
                tally_.notes << QStringLiteral("незакрытых смен: %1").arg(unclosed);
            }
            // Ends the read transaction.
            db.main().commit();
        } catch (const DbError& e) {
            // A database error counts once, and the checks after it are skipped. kvp-db check
            // below still runs.
            ++tally_.unresolved;
            tally_.notes << QStringLiteral("сверка с базой данных не удалась: ") + e.message();
        }
        QString out;
        // Exit 0 means clean. Exit 1 adds one to unresolved, however many findings it reports. Any
        // other code, -1 included, only changes the verdict text. The output goes to check.txt in
        // the site folder, which stays only with --keep.
        const int rc = run_tool(tool(QStringLiteral("kvp-db")),
                                {QStringLiteral("check"), connection(), QStringLiteral("--workdir"), desks_.front()->dir,
                                 QStringLiteral("--date"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                                 QStringLiteral("--password"), o_.password},
                                &out);
        if (rc == 0)
            checkVerdict_ = QStringLiteral("нарушений не найдено");
        else if (rc == 1) {
            checkVerdict_ = QStringLiteral("есть замечания (check.txt)");
            ++tally_.unresolved;
        } else
            checkVerdict_ = QStringLiteral("недоступна (код %1)").arg(rc);
        QFile report(QDir(root_).filePath(QStringLiteral("check.txt")));
        if (report.open(QIODevice::WriteOnly))
            report.write(out.toUtf8());
    }

    void print()
    {
        // The name is padded with dots to 34 characters, so the values line up in one column.
        auto row = [](const QString& name, const QString& value) {
            say(QStringLiteral("%1 %2").arg(name.leftJustified(34, QLatin1Char('.')), value));
        };
        say(QString());
        row(QStringLiteral("кассы"), QString::number(o_.desks));
        row(QStringLiteral("визиты"), QString::number(tally_.visits));
        // Visits with no "served" line, plus served visits marked stuck. For example, 500 visits,
        // 497 served and 2 stuck give 5.
        row(QStringLiteral("  из них не завершились"), QString::number(tally_.stuck + tally_.visits - tally_.served));
        row(QStringLiteral("платежи в базе"), QString::number(tally_.payments));
        row(QStringLiteral("отмены (F8)"), QString::number(tally_.cancelled));
        row(QStringLiteral("внесения / инкассации"), QStringLiteral("%1 / %2").arg(tally_.cashins).arg(tally_.collections));
        int faults = 0;
        for (const auto& f : tally_.faults) {
            row(QStringLiteral("сбой ") + f.first, QString::number(f.second));
            faults += f.second;
        }
        row(QStringLiteral("сбоев всего"), QString::number(faults));
        row(QStringLiteral("перезапуски касс"), QString::number(tally_.restarts));
        row(QStringLiteral("kvp-db check"), checkVerdict_);
        row(QStringLiteral("lost"), QString::number(tally_.lost));
        row(QStringLiteral("doubled"), QString::number(tally_.doubled));
        row(QStringLiteral("unresolved"), QString::number(tally_.unresolved));
        // Per-desk minutes of work. For example, 4 desks with 1200000 ms give 5 minutes each; 2000
        // served give 500 per desk and a rate of 100.0.
        const double minutes = static_cast<double>(tally_.workMs) / 60000.0 / std::max(1, o_.desks);
        row(QStringLiteral("визитов в минуту на кассу"),
            minutes > 0 ? QString::number(tally_.served / std::max(1, o_.desks) / minutes, 'f', 1) : QStringLiteral("-"));
        // Whole seconds of the desk loop. verify and the tools after it are not included.
        row(QStringLiteral("время прогона"), QStringLiteral("%1 с").arg(elapsedMs_ / 1000));
        for (const QString& n : tally_.notes.mid(0, 40))
            say(QStringLiteral("  ") + n);
    }
};

// Returns 2, which main returns as its exit code.
int usage()
{
    std::fprintf(stderr, "%s", "Использование: site_soak [--desks N] [--visits M] [--seed S] [--faults ДОЛЯ] [--no-central] [--no-connection-cuts]\n"
                               "                 [--keep ПАПКА] [--server ХОСТ] [--password ПАРОЛЬ]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // A desk is handled before a QCoreApplication is made here; run_desk does the rest. The
    // options after the folder are read in pairs. Unknown keys and a key with no value after it
    // are ignored, and values are not checked.
    if (argc > 1 && std::string(argv[1]) == "desk") {
        DeskOptions d;
        if (argc < 3)
            return usage();
        d.workdir = QString::fromLocal8Bit(argv[2]);
        for (int i = 3; i + 1 < argc; i += 2) {
            const std::string k = argv[i];
            const QString v = QString::fromLocal8Bit(argv[i + 1]);
            if (k == "--user") d.user = v;
            else if (k == "--index") d.index = v.toInt();
            else if (k == "--visits") d.visits = v.toInt();
            else if (k == "--seed") d.seed = v.toUInt();
            else if (k == "--faults") d.faultRate = v.toDouble();
        }
        return run_desk(d);
    }
    QCoreApplication app(argc, argv);
    Options o;
    o.server = qEnvironmentVariable("KVP_TEST_FB_SERVER", QStringLiteral("localhost"));
    o.password = qEnvironmentVariable("KVP_TEST_FB_PASSWORD", QStringLiteral("masterkey"));
    const QStringList args = app.arguments().mid(1);
    // An option that needs a value but comes last falls to usage.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--desks") && hasValue) o.desks = args[++i].toInt(&ok);
        else if (a == QLatin1String("--visits") && hasValue) o.visits = args[++i].toInt(&ok);
        else if (a == QLatin1String("--seed") && hasValue) o.seed = args[++i].toUInt(&ok);
        else if (a == QLatin1String("--faults") && hasValue) o.faultRate = args[++i].toDouble(&ok);
        else if (a == QLatin1String("--keep") && hasValue) o.keep = args[++i];
        else if (a == QLatin1String("--server") && hasValue) o.server = args[++i];
        else if (a == QLatin1String("--password") && hasValue) o.password = args[++i];
        else if (a == QLatin1String("--no-central")) o.central = false;
        else if (a == QLatin1String("--no-connection-cuts")) o.connectionCuts = false;
        else if (a == QLatin1String("--skip-without-server")) {
            // the CI run: no server named by the test script, nothing to soak
            if (qEnvironmentVariableIsEmpty("KVP_TEST_FB_SERVER")) {
                // Exit code 77 is the one test harnesses commonly take as a skipped test.
                say(QStringLiteral("KVP_TEST_FB_SERVER не задан: прогон пропущен."));
                return 77;
            }
        }
        else return usage();
        // Checked after every argument, so a bad value stops at once; for example, "--desks 0"
        // ends with 2.
        if (!ok || o.desks < 1 || o.desks > 32 || o.visits < 1 || o.faultRate < 0 || o.faultRate > 1)
            return usage();
    }
    // The handlers are set only after parsing, so Ctrl+C during parsing ends the program the
    // default way.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);
    Site site(o);
    const int rc = site.run();
    // Ends every process and removes the database before main returns. The Site destructor then
    // calls shutdown again.
    site.shutdown();
    return rc;
}
