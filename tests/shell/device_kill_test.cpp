// The program killed (SIGKILL) at chosen points of a collection, a shift close and a payment cancellation:
// a child process (this program again, test KillChild.Run) works on the work folder and database of the
// test until the register emulator kills it at the named call; the next run reconciles its journal with the
// device. Afterwards the drawer, the tape and the database agree, and nothing is paid out twice.
// Two desks cancelling one payment at once print exactly one return receipt.
#include "base/device_journal.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "fiscal/atol_emulator.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/shift_operations.h"
#include "shell/fiscal_cancellation.h"
#include "shell/payment_cancellation.h"
#include "test_database.h"
#include "test_doubles.h"
#include "util/log.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::fiscal;
using namespace kvp::shell;
using namespace kvp::util;

namespace {

// One workstation of the demo cashier "2" in department "0101" with an ATOL register (emulator) in
// `folder` over the database `db_path`.
struct Desk {
    Desk(const QString& folder, const QString& db_path)
        : clock(TestDatabase::now()), log(QDir(folder).filePath(QStringLiteral("log")), &clock), utils(db, log)
    {
        dialogs.defaultYes = true;
        ws.fr_driver = 6;
        ws.fr_port = QStringLiteral("COM1");
        ws.fr_password = QStringLiteral("30");
        ws.work_folder = folder;
        ws.cur_oper_nom = QStringLiteral("2");
        ws.cur_oper_name = QStringLiteral("Смирнова Е.А.");
        ws.cur_podr = QStringLiteral("0101");
        ws.cur_role = QStringLiteral("2");
        ws.receipt_header = QStringLiteral("ООО Тест");
        db.attach(db_path, TestDatabase::kUser, TestDatabase::kPassword);
        utils.setOperatorSource([this] { return ws.cur_oper_nom; });
        ws.cur_smena_nom = value(QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM='2'"));
        shifts.reconciliation().setCompleter(QStringLiteral("refund"), [this](Transaction& tr, const DeviceEntry& e, QString& r) {
            PaymentCancellation::complete_refund(tr, utils, e, r);
        });
        ws.fr_connected = session.fr_connect() == 0;
    }
    AtolEmulator* atol() { return dynamic_cast<AtolEmulator*>(session.printer()->atol()); }
    QString value(const QString& sql) { return first_value(db, sql); }
    void exec(const QString& sql, const QVariantMap& p = {})
    {
        Query q(db.main(), sql);
        DbUtils::bindMap(q, p);
        q.execute();
        db.main().commit();
    }
    // What start-up does after connecting the register.
    QStringList restart() { return shifts.reconciliation().reconcile(); }
    PaymentCancellation::Result cancel(const QString& uid)
    {
        PaymentCancellation c(ws, db, utils, log, dialogs, devices);
        return c.cancel(uid, true);
    }

    ManualClock clock;
    Log log;
    ScriptedDialogs dialogs;
    WorkingState ws;
    Database db;
    DbUtils utils;
    Notices notices;
    FiscalRegisterSession session{ws, log, clock, dialogs};
    ShiftOperationsService shifts{session, db, utils, ws, log, clock, dialogs, notices};
    FiscalCancellationDevices devices{session};
};

int tapeCount(const QString& folder, const QString& start)
{
    QFile f(QDir(folder).filePath(QStringLiteral("fr_emul/atol.tape.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        n += l.startsWith(start) ? 1 : 0;
    return n;
}

// A work folder and a database with the cashier's open shift S1, a payment 801 of 100,00 with its
// commission 801K of 10,00, and their receipt on the register (the drawer holds 110,00).
struct Site {
    QTemporaryDir dir;
    QString db_path;
    Site()
    {
        static int n = 0;
        db_path = TestDatabase::shared().freshCopy(QStringLiteral("kill_%1.fdb").arg(++n));
        Desk d(dir.path(), db_path);
        d.exec(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES "
                              "('S1', '2', '0101', current_date, '09:00:00')"));
        d.exec(QStringLiteral("UPDATE OPERATOR SET SMENA_NOM='S1' WHERE OPER_NOM='2'"));
        const QString ins = QStringLiteral(
            "INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_UID, FR_UID) "
            "VALUES (:U, :S, current_date, '10:00:00', '2', 'S1', '0101', :K, :C, 'FR801')");
        d.exec(ins, {{QStringLiteral("U"), QStringLiteral("801")}, {QStringLiteral("S"), QStringLiteral("100")},
                     {QStringLiteral("K"), QStringLiteral("100")}, {QStringLiteral("C"), QStringLiteral("801K")}});
        d.exec(ins, {{QStringLiteral("U"), QStringLiteral("801K")}, {QStringLiteral("S"), QStringLiteral("10")},
                     {QStringLiteral("K"), QStringLiteral("101")}, {QStringLiteral("C"), QVariant()}});
        d.atol()->setShift(true, d.clock.now().addSecs(-3600));
        ReceiptData r;
        r.text = QStringLiteral("Оплата");
        r.amount = QStringLiteral("100");
        r.commission = QStringLiteral("10");
        EXPECT_TRUE(d.session.printer()->print(r).registered());
    }
    QString folder() const { return dir.path(); }
    void fault(const QString& line)
    {
        QFile f(QDir(folder()).filePath(QStringLiteral("fr_emul/emulator.ini")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArrayLiteral("[atol]\n") + line.toUtf8() + '\n');
    }
    // Runs the operation in a child process that the register kills at the fault; true when it died so.
    bool runKilled(const QString& operation)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KVP_KILL_OPERATION"), operation);
        env.insert(QStringLiteral("KVP_KILL_FOLDER"), folder());
        env.insert(QStringLiteral("KVP_KILL_DB"), db_path);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KillChild.Run")});
        p.waitForFinished(120000);
        QFile::remove(QDir(folder()).filePath(QStringLiteral("fr_emul/emulator.ini")));
        return p.exitStatus() == QProcess::CrashExit;
    }
};

} // namespace

// The child: one operation until the register kills it.
TEST(KillChild, Run)
{
    const QString op = qEnvironmentVariable("KVP_KILL_OPERATION");
    if (op.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill tests";
    Desk d(qEnvironmentVariable("KVP_KILL_FOLDER"), qEnvironmentVariable("KVP_KILL_DB"));
    if (op == QLatin1String("collection"))
        d.shifts.collection();
    else if (op == QLatin1String("close"))
        d.shifts.CloseSession();
    else if (op == QLatin1String("cancel"))
        d.cancel(QStringLiteral("801"));
    FAIL() << "the register did not stop the program";
}

TEST(DeviceKill, CollectionKilledAfterAndBeforeThePayout)
{
    for (const char* when : {"kill", "kill_before"}) {
        SCOPED_TRACE(when);
        Site s;
        s.fault(QStringLiteral("fault=CashOutcome ") + QString::fromLatin1(when));
        ASSERT_TRUE(s.runKilled(QStringLiteral("collection")));
        Desk d(s.folder(), s.db_path);
        const bool paid = QLatin1String(when) == QLatin1String("kill");
        // the restart tells the cashier what it found, and repeats nothing on the register
        const QStringList found = d.restart();
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(found[0].startsWith(QStringLiteral("Инкассация на сумму 110,00: ")));
        EXPECT_EQ(tapeCount(s.folder(), QStringLiteral("ВЫПЛАТА")), paid ? 1 : 0);
        EXPECT_EQ(d.atol()->cash(), paid ? 0 : 11000);
        // the database follows the drawer: split when the money went out, untouched when it did not
        EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM SMENA WHERE SMENA_NOM='S1' AND CLS_DAT IS NOT NULL")),
                  paid ? QStringLiteral("1") : QStringLiteral("0"));
        // the cashier asks again: what is left is paid out once, never twice
        d.dialogs.clear();
        d.shifts.collection();
        EXPECT_EQ(tapeCount(s.folder(), QStringLiteral("ВЫПЛАТА")), 1);
        EXPECT_EQ(d.atol()->cash(), 0);
        EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM SMENA WHERE OPER_NOM='2' AND CLS_DAT IS NULL")), QStringLiteral("1"));
        EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM DEVICE_OPS WHERE KIND='collection' AND STATE='done'")),
                  QStringLiteral("1"));
        if (paid) {
            EXPECT_EQ(d.dialogs.messages, QStringList{QString::fromUtf8(ShiftOperationsService::kNothingToCollect)});
        }
    }
}

TEST(DeviceKill, ShiftCloseKilledAfterTheZReport)
{
    Site s;
    s.fault(QStringLiteral("fault=Report kill"));
    ASSERT_TRUE(s.runKilled(QStringLiteral("close")));
    Desk d(s.folder(), s.db_path);
    EXPECT_FALSE(d.atol()->shiftOpen());
    EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM SMENA WHERE SMENA_NOM='S1' AND CLS_DAT IS NULL")), QStringLiteral("1"));
    const QStringList found = d.restart();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], QStringLiteral("Закрытие смены S1: выполнено на ФР, смена S1 закрыта в базе."));
    // the orphan is closed: the database and the tape agree on one Z report
    EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM SMENA WHERE SMENA_NOM='S1' AND CLS_DAT IS NULL")), QStringLiteral("0"));
    EXPECT_EQ(d.value(QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM='2'")), QString());
    EXPECT_EQ(tapeCount(s.folder(), QStringLiteral("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")), 1);
    EXPECT_TRUE(d.restart().isEmpty());
}

TEST(DeviceKill, CancellationKilledAfterAndBeforeTheReturnReceipt)
{
    for (const char* when : {"kill", "kill_before"}) {
        SCOPED_TRACE(when);
        Site s;
        s.fault(QStringLiteral("fault=CloseCheck ") + QString::fromLatin1(when));
        ASSERT_TRUE(s.runKilled(QStringLiteral("cancel")));
        Desk d(s.folder(), s.db_path); // connecting cancels a receipt the crash left open
        EXPECT_FALSE(d.atol()->receiptOpen());
        const bool refunded = QLatin1String(when) == QLatin1String("kill");
        const QStringList found = d.restart();
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(d.atol()->total(2), refunded ? 11000 : 0);
        EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM PAYMENTS WHERE UID IN ('801', '801K')")),
                  refunded ? QStringLiteral("0") : QStringLiteral("2"));
        // F8 again: nothing left to refund, or the refund now, once
        d.dialogs.yesNo = {true};
        EXPECT_EQ(d.cancel(QStringLiteral("801")),
                  refunded ? PaymentCancellation::Result::NotFound : PaymentCancellation::Result::Deleted);
        EXPECT_EQ(d.atol()->total(2), 11000);
        // closed receipts on the tape: the sale and one return; a receipt the crash left open was cancelled
        EXPECT_EQ(tapeCount(s.folder(), QStringLiteral("ИТОГ")), 2);
        EXPECT_EQ(tapeCount(s.folder(), QStringLiteral("ЧЕК АННУЛИРОВАН")), refunded ? 0 : 1);
        EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM PAYMENTS WHERE UID IN ('801', '801K')")), QStringLiteral("0"));
    }
}

TEST(TwoDesks, OnePaymentCancelledAtBothDesksAtOnceIsRefundedOnce)
{
    Site s;
    QTemporaryDir other;
    Desk one(s.folder(), s.db_path);
    Desk two(other.path(), s.db_path);
    two.atol()->setShift(true, two.clock.now().addSecs(-3600));
    // both cashiers are asked; the second desk finishes its cancellation while the first one's question is open
    one.dialogs.yesNo = {true};
    PaymentCancellation::Result second = PaymentCancellation::Result::NotFound;
    one.dialogs.onAsk = [&](const QString&) {
        one.dialogs.onAsk = nullptr;
        two.dialogs.yesNo = {true};
        second = two.cancel(QStringLiteral("801"));
    };
    const PaymentCancellation::Result first = one.cancel(QStringLiteral("801"));
    EXPECT_EQ(second, PaymentCancellation::Result::Deleted);
    EXPECT_EQ(first, PaymentCancellation::Result::Changed);
    EXPECT_TRUE(one.dialogs.messages.contains(QString::fromUtf8(PaymentCancellation::kChanged)));
    // exactly one return receipt on the two registers
    EXPECT_EQ(one.atol()->total(2) + two.atol()->total(2), 11000);

    // a desk holding the rows: the other finds them busy before its register acts
    Desk three(other.path(), s.db_path);
    three.exec(QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, FR_UID) "
                              "VALUES ('802', 50, current_date, '2', 'S1', '0101', '120', 'FR802')"));
    one.ws.cmtondel = true;
    one.dialogs.yesNo = {true};
    one.dialogs.texts = {QStringLiteral("ошибка кассира")};
    one.dialogs.messages.clear();
    PaymentCancellation::Result busy = PaymentCancellation::Result::NotFound;
    const qint64 returns_before = three.atol()->total(2);
    one.dialogs.onAsk = [&](const QString& q) {
        if (!q.startsWith(QStringLiteral("Укажите причину")))
            return;
        one.dialogs.onAsk = nullptr;
        three.dialogs.yesNo = {true};
        busy = three.cancel(QStringLiteral("802"));
    };
    EXPECT_EQ(one.cancel(QStringLiteral("802")), PaymentCancellation::Result::Deleted);
    EXPECT_EQ(busy, PaymentCancellation::Result::Failed);
    EXPECT_TRUE(three.dialogs.messages.contains(QStringLiteral("Запись занята другим рабочим местом, повторите позже.")));
    EXPECT_EQ(three.atol()->total(2), returns_before);
}

// Desk B's F8 question is open while desk A collects the shift: B's "Да" refunds nothing from the collected
// shift; and while B holds the shift for its refund, A's collection finds it busy before its register acts.
TEST(TwoDesks, RefundAndCollectionOfOneShiftNeverBoth)
{
    {
        Site s;
        Desk a(s.folder(), s.db_path);
        QTemporaryDir other;
        Desk b(other.path(), s.db_path);
        b.atol()->setShift(true, b.clock.now().addSecs(-3600));
        b.dialogs.yesNo = {true};
        bool collected = false;
        b.dialogs.onAsk = [&](const QString&) {
            b.dialogs.onAsk = nullptr;
            collected = a.shifts.collection();
        };
        EXPECT_EQ(b.cancel(QStringLiteral("801")), PaymentCancellation::Result::Changed);
        EXPECT_TRUE(collected);
        EXPECT_EQ(b.dialogs.messages, QStringList{QString::fromUtf8(PaymentCancellation::kShiftClosed)});
        EXPECT_EQ(b.atol()->total(2), 0);
        EXPECT_EQ(a.atol()->cash(), 0);
        EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM PAYMENTS WHERE UID IN ('801', '801K')")), QStringLiteral("2"));
    }
    {
        Site s;
        Desk a(s.folder(), s.db_path);
        QTemporaryDir other;
        Desk b(other.path(), s.db_path);
        b.atol()->setShift(true, b.clock.now().addSecs(-3600));
        b.ws.cmtondel = true;
        b.dialogs.yesNo = {true};
        b.dialogs.texts = {QStringLiteral("ошибка кассира")};
        b.dialogs.onAsk = [&](const QString& q) {
            if (!q.startsWith(QStringLiteral("Укажите причину")))
                return;
            b.dialogs.onAsk = nullptr;
            EXPECT_FALSE(a.shifts.collection());
        };
        EXPECT_EQ(b.cancel(QStringLiteral("801")), PaymentCancellation::Result::Deleted);
        EXPECT_TRUE(a.dialogs.messages.contains(QStringLiteral("Запись занята другим рабочим местом, повторите позже.")));
        EXPECT_EQ(a.atol()->cash(), 11000); // no payout
        EXPECT_EQ(b.atol()->total(2), 11000);
    }
}

// F8 returns only what the register took. A sale whose receipt never stood on the register (refused, never
// tried, or with an outcome still unknown) is refused with a message that says to print the receipt first,
// and nothing is printed or deleted; a receipt the journal holds as registered (even if its row still reads
// not printed) and a printed one without a journal entry are returned once.
TEST(Cancellation, OnlyASaleTheRegisterTookIsReturned)
{
    const struct {
        const char* name;
        const char* err;
        const char* journal; // the state of the receipt's sale entry; empty: none
        PaymentCancellation::Result result;
        const char* message;
    } cases[] = {
        {"refused by the register", "1", "not_done", PaymentCancellation::Result::Unprinted, PaymentCancellation::kUnprinted},
        {"never printed", "1", "", PaymentCancellation::Result::Unprinted, PaymentCancellation::kUnprinted},
        {"outcome unknown", "1", "intent", PaymentCancellation::Result::Unprinted, PaymentCancellation::kUnprintedUnknown},
        {"registered, row not yet marked", "1", "done", PaymentCancellation::Result::Deleted, nullptr},
        {"printed before the journal", "0", "", PaymentCancellation::Result::Deleted, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        Desk d(s.folder(), s.db_path);
        d.exec(QStringLiteral("INSERT INTO FR (FR_UID, TXT, SM, COM, RCPT, ERR, PODR) VALUES ('FR801', 'Оплата', 100, 10, '1', :E, '0101')"),
               {{QStringLiteral("E"), QString::fromLatin1(c.err)}});
        if (*c.journal) {
            DeviceJournal journal(d.db);
            DeviceIntent in;
            in.device = QStringLiteral("fiscal");
            in.kind = QStringLiteral("sale");
            in.ref = QStringLiteral("FR801");
            in.amount = Money::parseOr0(QStringLiteral("110"));
            in.smena_nom = QStringLiteral("S1");
            in.oper_nom = QStringLiteral("2");
            in.podr = QStringLiteral("0101");
            const qint64 id = journal.begin(in);
            if (QLatin1String(c.journal) != QLatin1String("intent")) {
                DeviceOutcome o;
                o.state = QLatin1String(c.journal) == QLatin1String("done") ? DeviceOutcome::State::Done : DeviceOutcome::State::NotDone;
                journal.finish(id, o);
            }
        }
        const QString receiptsBefore = d.value(QStringLiteral("SELECT COUNT(*) FROM DEVICE_OPS"));
        d.dialogs.yesNo = {true};
        EXPECT_EQ(d.cancel(QStringLiteral("801")), c.result);
        const bool refused = c.result == PaymentCancellation::Result::Unprinted;
        if (refused) {
            EXPECT_EQ(d.dialogs.messages, QStringList{QString::fromUtf8(c.message)});
            EXPECT_TRUE(d.dialogs.questions.isEmpty()); // nothing asked before the refusal
            EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM DEVICE_OPS")), receiptsBefore);
        }
        EXPECT_EQ(d.atol()->total(2), refused ? 0 : 11000);
        EXPECT_EQ(tapeCount(s.folder(), QStringLiteral("ИТОГ")), refused ? 1 : 2);
        EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM PAYMENTS WHERE UID IN ('801', '801K')")),
                  refused ? QStringLiteral("2") : QStringLiteral("0"));
    }
}
