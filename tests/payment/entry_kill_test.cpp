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
    env.insert(QStringLiteral("KVP_ENTRY_DRIVER"), QString::number(s.driver));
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
    Desk d(qEnvironmentVariable("KVP_ENTRY_FOLDER"), qEnvironmentVariable("KVP_ENTRY_DB"),
           qEnvironmentVariableIntValue("KVP_ENTRY_DRIVER"));
    serveVisit(d, point);
    FAIL() << "the visit was not stopped";
}

TEST(EntryKill, EveryReceiptOnceAfterARestart)
{
    // receipts: the fiscal documents a payment makes (2 with a separate commission receipt); offered: the
    // payments offered at the restart
    struct Case {
        const char* point;
        const char* fault;
        bool stored;
        int printedBeforeRestart;
        int driver = 6;
        int receipts = 1;
        int offered = -1;
        const char* told = ""; // a line of the start-up's message
    } cases[] = {
        {"before_commit", "", false, 0},
        {"after_commit", "fault=OpenCheck kill_before", true, 0},
        {"between_receipts", "fault=CloseCheck kill", true, 1},
        // a payment and its separate commission receipt: killed after the payment's receipt, after the
        // commission receipt, inside the second payment's commission receipt
        {"between_receipts", "fault=CloseCheck kill", true, 1, 5, 2, 2,
         "Чек платежа на сумму 100,00: выполнено на ФР, чек комиссии на сумму 10,00 не напечатан."},
        {"between_receipts", "fault=CloseCheck kill #2", true, 2, 5, 2, 1},
        {"between_receipts", "fault=Sale kill #4", true, 3, 5, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + c.fault);
        Site s(c.driver);
        int start = 0;
        {
            Desk d(s.folder(), s.db_path, c.driver);
            start = d.receiptNumber();
            if (c.receipts == 2)
                d.exec(QStringLiteral("update service set check2='3'"));
        }
        if (*c.fault)
            s.fault(QString::fromLatin1(c.fault));
        ASSERT_TRUE(runKilled(s, QString::fromLatin1(c.point)));
        Desk d(s.folder(), s.db_path, c.driver);
        EXPECT_EQ(d.receiptNumber(), start + c.printedBeforeRestart);
        // what start-up does after connecting the register
        d.shifts.reconciliation().reconcile();
        UnprintedReceipts(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs).run();
        EXPECT_EQ(d.value(QStringLiteral("select count(*) from payments where smena_nom='S1'")),
                  c.stored ? QStringLiteral("4") : QStringLiteral("0"));
        EXPECT_EQ(d.receiptNumber(), start + (c.stored ? 2 * c.receipts : 0));
        EXPECT_EQ(d.value(QStringLiteral("select count(*) from fr where err='1' and fr_uid in (select fr_uid from payments)")),
                  QStringLiteral("0"))
            << d.value(QStringLiteral("select list(ref || ' ' || kind || ' ' || state || ' ' || coalesce(ref2, '-') || ' ' || coalesce(note, '-'), '; ') "
                                      "from device_ops"))
                   .toStdString()
            << d.value(QStringLiteral("select list(fr_uid || ' ' || err, '; ') from fr")).toStdString();
        EXPECT_EQ(d.registerCash(), c.stored ? 33000 : 0);
        if (*c.told) {
            EXPECT_EQ(d.dialogs.messages.filter(QString::fromUtf8(c.told)).size(), 1)
                << d.dialogs.asked().join(QLatin1Char('|')).toStdString();
        }
        if (c.stored) {
            const int offered = c.offered >= 0 ? c.offered : 2 - c.printedBeforeRestart;
            EXPECT_TRUE(d.dialogs.questions.contains(QStringLiteral("Не распечатаны чеки по ") + QString::number(offered)
                                                     + QStringLiteral(" платежам. Распечатать сейчас?")))
                << d.dialogs.asked().join(QLatin1Char('|')).toStdString();
        }
        // a second start-up finds nothing to do
        d.dialogs.clear();
        UnprintedReceipts(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs).run();
        EXPECT_TRUE(d.dialogs.questions.isEmpty());
        EXPECT_EQ(d.receiptNumber(), start + (c.stored ? 2 * c.receipts : 0));
    }
}

// The register stops answering at a call of a receipt's close (it may have acted first), or it refuses,
// raises or loses the answer at a call of a separate commission receipt; the cashier is told at the
// confirmation; the next start reconciles the journal's open and unknown receipts and offers the rest: every
// receipt is on the register once, and the register holds the visit's cash.
TEST(EntryKill, DeadOrFaultyRegisterAtAReceiptThenARestart)
{
    struct Case {
        int driver;
        const char* call;
        int nth;
        int kind; // 0 refused, 1 raised, 2 answer lost, 3 dead after acting, 4 dead before acting
        bool commission;
    };
    QList<Case> cases;
    for (int kind : {3, 4}) {
        cases.append({6, "CloseCheck", 1, kind, false});
        cases.append({5, "CloseCheck", 1, kind, false});
        cases.append({0, "PrintFiscalReceipt", 1, kind, false});
    }
    // the commission receipt's calls (the payment's receipt and its slip copy fed twice before it)
    const QList<QPair<const char*, int>> commissionCalls = {{"OpenCheck", 2}, {"Sale", 2}, {"CloseCheck", 2}, {"FeedDocument", 3}};
    for (const auto& [call, nth] : commissionCalls)
        for (int kind = 0; kind < 5; ++kind)
            cases.append({5, call, nth, kind, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("driver %1, %2 #%3, kind %4").arg(c.driver).arg(QString::fromLatin1(c.call)).arg(c.nth).arg(c.kind)
                         .toStdString());
        Site s(c.driver);
        int start = 0;
        {
            Desk d(s.folder(), s.db_path, c.driver);
            if (c.commission)
                d.exec(QStringLiteral("update service set check2='3'"));
            start = d.receiptNumber();
            EmulatorCore* core = c.driver == 0 ? &d.prim()->core() : c.driver == 5 ? &d.shtrih()->core() : &d.atol()->core();
            const QString call = QString::fromLatin1(c.call);
            EmulatorFault f = c.kind == 0   ? EmulatorFault::code_on(call, c.driver == 5 ? shtrih_codes::WrongMode : 1, 1)
                              : c.kind == 1 ? EmulatorFault::raise(call, QStringLiteral("сбой драйвера"), 1)
                              : c.kind == 2 ? EmulatorFault::lost(call, 1)
                                            : EmulatorFault::dead(call, c.kind == 4);
            f.skip = c.nth - 1;
            core->addFault(f);
            ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
            d.payDebt(1, Money::fromRoubles(100), Money::fromRoubles(10));
            d.entry.confirm(false);
            if (c.kind >= 3 && !c.commission) {
                // the cashier hears of it at once
                EXPECT_EQ(d.dialogs.messages.filter(QStringLiteral("чек на сумму 110,00")).size(), 1)
                    << d.dialogs.asked().join(QLatin1Char('|')).toStdString();
            }
            // a feed's refusal costs nothing; a close or feed without an answer (or a feed that raised) after the
            // register closed the receipt is finished on paper once the counter tells, and is printed
            const bool finished = (QLatin1String(c.call) == QLatin1String("CloseCheck") && c.kind == 2) ||
                                  (QLatin1String(c.call) == QLatin1String("FeedDocument") && c.kind <= 2);
            if (c.commission && !finished) {
                // told at once, the commission receipt by its own amount
                EXPECT_EQ(d.dialogs.messages.filter(QStringLiteral("чек комиссии на сумму 10,00"), Qt::CaseInsensitive).size(), 1)
                    << d.dialogs.asked().join(QLatin1Char('|')).toStdString();
            }
        }
        Desk d(s.folder(), s.db_path, c.driver);
        d.shifts.reconciliation().reconcile();
        UnprintedReceipts(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs).run();
        const int receipts = c.commission ? 2 : 1;
        EXPECT_EQ(d.receiptNumber(), start + receipts);
        EXPECT_EQ(d.registerCash(), 11000);
        // a second start-up finds nothing to do
        d.dialogs.clear();
        d.shifts.reconciliation().reconcile();
        UnprintedReceipts(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs).run();
        EXPECT_TRUE(d.dialogs.questions.isEmpty()) << d.dialogs.asked().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(d.receiptNumber(), start + receipts);
    }
}
