// A visit of two receipts with the program killed (SIGKILL) before the commit, after the commit before the
// first receipt, and between the two receipts: a child process (this program again, test EntryKillChild.Run)
// serves the visit on the test's work folder and database; the next run does what start-up does (settle
// the register's journal, then offer the unprinted receipts). Either nothing of the visit is left, or every
// payment is stored and each receipt is on the register exactly once.
#include "entry_fixture.h"
#include "fiscal/unprinted_receipts.h"
#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using namespace entry_test;

namespace {

void serveVisit(Desk& d, const QString& point)
{
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
    d.payDebt(1, Money::fromRoubles(100), Money::fromRoubles(10));
    d.payDebt(1, Money::fromRoubles(200), Money::fromRoubles(20));
    if (point == QLatin1String("before_commit"))
        std::raise(SIGKILL);
    d.entry.confirm(false);
}

bool runKilled(Site& s, const QString& point)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVP_ENTRY_KILL"), point);
    env.insert(QStringLiteral("KVP_ENTRY_FOLDER"), s.folder());
    env.insert(QStringLiteral("KVP_ENTRY_DB"), s.db_path);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EntryKillChild.Run")});
    p.waitForFinished(120000);
    QFile::remove(QDir(s.folder()).filePath(QStringLiteral("fr_emul/emulator.ini")));
    return p.exitStatus() == QProcess::CrashExit;
}

} // namespace

TEST(EntryKillChild, Run)
{
    const QString point = qEnvironmentVariable("KVP_ENTRY_KILL");
    if (point.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill tests";
    Desk d(qEnvironmentVariable("KVP_ENTRY_FOLDER"), qEnvironmentVariable("KVP_ENTRY_DB"));
    serveVisit(d, point);
    FAIL() << "the visit was not stopped";
}

TEST(EntryKill, EveryReceiptOnceAfterARestart)
{
    struct Case {
        const char* point;
        const char* fault;
        bool stored;
        int printedBeforeRestart;
    } cases[] = {
        {"before_commit", "", false, 0},
        {"after_commit", "fault=OpenCheck kill_before", true, 0},
        {"between_receipts", "fault=CloseCheck kill", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        Site s;
        int start = 0;
        {
            Desk d(s.folder(), s.db_path);
            start = d.receiptNumber();
        }
        if (*c.fault)
            s.fault(QString::fromLatin1(c.fault));
        ASSERT_TRUE(runKilled(s, QString::fromLatin1(c.point)));
        Desk d(s.folder(), s.db_path);
        EXPECT_EQ(d.receiptNumber(), start + c.printedBeforeRestart);
        // what start-up does after connecting the register
        d.shifts.reconciliation().reconcile();
        UnprintedReceipts(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs).run();
        EXPECT_EQ(d.value(QStringLiteral("select count(*) from payments where smena_nom='S1'")),
                  c.stored ? QStringLiteral("4") : QStringLiteral("0"));
        EXPECT_EQ(d.receiptNumber(), start + (c.stored ? 2 : 0));
        EXPECT_EQ(d.value(QStringLiteral("select count(*) from fr where err='1' and fr_uid in (select fr_uid from payments)")),
                  QStringLiteral("0"));
        EXPECT_EQ(d.atol()->cash(), c.stored ? 33000 : 0);
        if (c.stored) {
            EXPECT_TRUE(d.dialogs.questions.contains(QStringLiteral("Не распечатаны чеки по ")
                                                     + QString::number(2 - c.printedBeforeRestart)
                                                     + QStringLiteral(" платежам. Распечатать сейчас?")));
        }
        // a second start-up finds nothing to do
        d.dialogs.clear();
        UnprintedReceipts(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs).run();
        EXPECT_TRUE(d.dialogs.questions.isEmpty());
        EXPECT_EQ(d.receiptNumber(), start + (c.stored ? 2 : 0));
    }
}
