// Opening and closing shifts, collection, reports and the correction receipt on every device kind,
// against the emulators and a real database.
#include "fiscal/amount_document.h"
#include "fiscal/correction_window.h"
#include "shift_fixture.h"
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace kvp::fiscal;

namespace {
class FakePinpad : public PinpadReports {
public:
    // Value pinpad_z_report returns; 0 makes it a success, and then text is handed back as the
    // cheque.
    int code = 0;
    // Report text handed back on success. In PinpadZReportAtClose it is compared with
    // SMENA.ACQ_CHEQUE and looked for on the tape.
    QString text;
    // Counts pinpad_z_report calls, so a test can check that one close asks for exactly one pinpad
    // report.
    int calls = 0;
    int pinpad_z_report(QString& cheque) override
    {
        ++calls;
        // On any nonzero code the out-parameter is cleared. A caller that stores cheque after a
        // failure therefore stores an empty string, which is what PinpadZReportAtClose expects for
        // code 4134.
        cheque = code == 0 ? text : QString();
        return code;
    }
};
} // namespace

// With FrPrimNf, opening on top of a shift made by openRow has to close that database shift first
// and then open a new one. Afterwards exactly one shift is open and the operator row names the new
// one.
TEST(Shifts, NonFiscalPrimOpeningClosesTheCurrentShiftFirst)
{
    ShiftBench b(FrPrimNf);
    ASSERT_TRUE(b.svc.openRow());
    const QString first = b.ctx.cur_smena_nom;
    // The bench is reset just before the action under test, so the calls and log lines checked
    // below are read from this point on.
    b.bench.reset();

    ASSERT_TRUE(b.svc.OpenSession());
    const QString second = b.ctx.cur_smena_nom;
    EXPECT_NE(second, first);
    EXPECT_TRUE(b.closed(first));
    EXPECT_FALSE(b.closed(second));
    EXPECT_EQ(b.operatorShift(), second);
    EXPECT_EQ(b.openShifts(), 1);
    // the non-fiscal register has no shift to open or close
    EXPECT_FALSE(b.bench.calls().contains(QStringLiteral("ShiftOpen")));
    EXPECT_FALSE(b.bench.calls().contains(QStringLiteral("ShiftClose")));
    // The log order proves the sequence: the open line comes first, then the close line, then the
    // message naming the old shift as closed.
    const QStringList log = b.bench.logLines();
    const int open = log.indexOf(QStringLiteral("Открытие смены"));
    EXPECT_LT(open, log.indexOf(QStringLiteral("Закрытие смены")));
    EXPECT_LT(log.indexOf(QStringLiteral("Закрытие смены")), log.indexOf(QStringLiteral("Cмена ") + first + QStringLiteral(" закрыта.")));
    // Each status refresh is recorded as "<first flag>,<open flag>". Here the first refresh
    // follows the close ("0,0") and the second follows the new open ("0,1").
    EXPECT_EQ(b.refreshes, (QStringList{QStringLiteral("0,0"), QStringLiteral("0,1")}));
}

TEST(Shifts, ShtrihOpeningByTheRegistersAnswer)
{
    // One row per way the register can answer OpenSession. Each row gives the expected send,
    // question, result, database row, refresh and log line.
    struct Case {
        const char* name;
        bool register_open;  // fr_shift_open before opening
        QString fault;       // emulator fault on OpenSession
        std::optional<bool> answer; // the cashier's answer to "Продолжить?", when asked
        bool sent;           // OpenSession went to the register
        bool result;
        bool row;            // a database shift was created
        bool force;          // the status refresh counts the Shtrih shift as open
        QString logLine;
    };
    const QList<Case> cases = {
        {"already open", true, QString(), std::nullopt, false, true, true, false,
         QStringLiteral("Смена на ФР \"Штрих\" уже была открыта.")},
        {"opened", false, QString(), std::nullopt, true, true, true, false, QStringLiteral("Открытие смены фр штрих, результат: 0")},
        {"-1 ignored", false, QStringLiteral("OpenSession -1"), std::nullopt, true, true, true, true,
         QStringLiteral("Ошибка -1 игнорируется.")},
        {"55 ignored", false, QStringLiteral("OpenSession 55"), std::nullopt, true, true, true, true,
         QStringLiteral("Ошибка 55 игнорируется. Смена откроется следующим фискальным документом")},
        {"failed, go on", false, QStringLiteral("OpenSession 115"), true, true, true, true, true,
         QStringLiteral("Открытие смены фр штрих, результат: 115")},
        {"failed, end", false, QStringLiteral("OpenSession 115"), false, true, false, false, false,
         QStringLiteral("Открытие смены фр штрих, результат: 115")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An injected fault is passed as ini text with a [shtrih] section. A row without a fault
        // passes an empty config, so the emulator runs unfaulted.
        ShiftBench b(FrShtrihFiscal, c.fault.isEmpty() ? QString() : QStringLiteral("[shtrih]\nfault=") + c.fault + QLatin1Char('\n'));
        if (!c.register_open)
            b.bench.shtrih->setShift(false, QDateTime());
        b.bench.state.fr_shift_open = c.register_open;
        if (c.answer)
            b.bench.dialogs.yesNo.push_back(*c.answer);
        b.bench.reset();

        // Trace of "failed, end": fault 115 is sent and the question is asked. The queued "no"
        // makes OpenSession return false, creates no database row and triggers no refresh. With
        // "yes", the same fault yields true, a row, and refresh "1,1".
        EXPECT_EQ(b.svc.OpenSession(), c.result);
        EXPECT_EQ(b.bench.calls().contains(QStringLiteral("OpenSession")), c.sent);
        EXPECT_EQ(b.bench.dialogs.questions,
                  c.answer ? QStringList{QStringLiteral("Ошибка открытия смены. Код ошибки: 115. Продолжить?")} : QStringList());
        EXPECT_EQ(b.openShifts(), c.row ? 1 : 0);
        EXPECT_EQ(!b.operatorShift().isEmpty(), c.row);
        // Holds in every row: when no row is made, both cur_smena_nom and the operator's shift are
        // empty.
        EXPECT_EQ(b.ctx.cur_smena_nom, b.operatorShift());
        // A successful open triggers one refresh whose first flag is the row's force. For example,
        // "-1 ignored" gives "1,1" and "opened" gives "0,1". A failed open triggers none.
        EXPECT_EQ(b.refreshes, c.result ? QStringList{QStringLiteral("%1,1").arg(c.force)} : QStringList());
        EXPECT_TRUE(b.logHas(c.logLine)) << b.bench.logLines().join(QLatin1Char('\n')).toStdString();
    }
}

// Opens and then closes a shift on each fiscal driver. It checks that the driver calls appear in
// the listed order, that the Z report reaches the tape, and that the database and the context end
// with no shift.
TEST(Shifts, OpenAndCloseOnEachFiscalRegister)
{
    struct Case {
        int driver;
        QStringList open_calls;  // in order, among the register's calls
        QStringList close_calls;
        QString z_tape;          // a line of the Z report on the tape
    };
    const QList<Case> cases = {
        {FrPrim, {QStringLiteral("ShiftOpen")}, {QStringLiteral("ShiftClose")}, QStringLiteral("Z-ОТЧЕТ (ЗАКРЫТИЕ СМЕНЫ)")},
        {FrAtolFiscal, {QStringLiteral("SetMode"), QStringLiteral("OpenSession"), QStringLiteral("Resetmode"), QStringLiteral("GetStatus")},
         {QStringLiteral("SetMode"), QStringLiteral("Report"), QStringLiteral("GetStatus")}, QStringLiteral("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")},
        {FrShtrihFiscal, {QStringLiteral("OpenSession")}, {QStringLiteral("PrintReportWithCleaning")},
         QStringLiteral("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        ShiftBench b(c.driver);
        // Whichever emulator the bench created gets its shift closed, so that OpenSession has a
        // real register shift to open.
        if (b.bench.prim) b.bench.prim->setShift(false, QDateTime());
        if (b.bench.atol) b.bench.atol->setShift(false, QDateTime());
        if (b.bench.shtrih) b.bench.shtrih->setShift(false, QDateTime());
        b.bench.reset();
        ASSERT_TRUE(b.svc.OpenSession());
        QStringList calls = b.bench.calls();
        int at = 0;
        // Each search starts at the previous match, so the listed calls must occur in that order,
        // though other calls may sit between them. For FrAtolFiscal, "OpenSession" has to be found
        // at or after "SetMode".
        for (const QString& call : c.open_calls) {
            at = calls.indexOf(call, at);
            EXPECT_GE(at, 0) << call.toStdString();
        }
        const QString nom = b.ctx.cur_smena_nom;
        EXPECT_EQ(b.operatorShift(), nom);

        b.bench.reset();
        const qint64 slept = b.bench.clock.slept();
        EXPECT_TRUE(b.svc.CloseSession());
        calls = b.bench.calls();
        at = 0;
        for (const QString& call : c.close_calls) {
            at = calls.indexOf(call, at);
            EXPECT_GE(at, 0) << call.toStdString();
        }
        EXPECT_TRUE(b.bench.tape().contains(c.z_tape)) << b.bench.tape().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(b.closed(nom));
        EXPECT_TRUE(b.operatorShift().isEmpty());
        EXPECT_TRUE(b.ctx.cur_smena_nom.isEmpty());
        EXPECT_EQ(b.bench.clock.slept() - slept, 1000);
        EXPECT_EQ(b.refreshes.last(), QStringLiteral("0,0"));
        // The service's cached register flag must drop to false after a successful close.
        EXPECT_FALSE(b.bench.state.fr_shift_open);
        EXPECT_TRUE(b.logHas(QStringLiteral("Cмена ") + nom + QStringLiteral(" закрыта.")));
        EXPECT_TRUE(b.logHas(QStringLiteral("Пауза после закрытия смены.")));
    }
}

TEST(Shifts, FailedCloseKeepsTheDatabaseShiftOpenAndMinusOneIsNoFailure)
{
    {
        // PrintReportWithCleaning answers 78. The close must fail with a single message, leaving
        // the database shift, the operator row and the context untouched.
        ShiftBench b(FrShtrihFiscal, QStringLiteral("[shtrih]\nfault=PrintReportWithCleaning 78\n"));
        ASSERT_TRUE(b.svc.openRow());
        const QString nom = b.ctx.cur_smena_nom;
        EXPECT_FALSE(b.svc.CloseSession());
        EXPECT_EQ(b.bench.dialogs.messages, QStringList{QStringLiteral("Ошибка закрытия смены.")});
        EXPECT_FALSE(b.closed(nom));
        EXPECT_EQ(b.operatorShift(), nom);
        EXPECT_EQ(b.ctx.cur_smena_nom, nom);
        EXPECT_EQ(b.refreshes, QStringList{QStringLiteral("0,0")}); // the pause and the refresh still run
        EXPECT_TRUE(b.logHas(QStringLiteral("Закрытие смены Штрих,код: 78")));
    }
    {
        // -1 after the register closed its shift is no failure
        ShiftBench b(FrShtrihFiscal, QStringLiteral("[shtrih]\nfault=PrintReportWithCleaning answers -1\n"));
        ASSERT_TRUE(b.svc.openRow());
        const QString nom = b.ctx.cur_smena_nom;
        // With "answers -1" the register does close its shift but replies -1. The service treats
        // this as success: no message is shown and the database shift closes. Compare the plain
        // "-1" fault in the next test, which leaves the shift open.
        EXPECT_TRUE(b.svc.CloseSession());
        EXPECT_TRUE(b.bench.dialogs.messages.isEmpty());
        EXPECT_TRUE(b.closed(nom));
        EXPECT_TRUE(b.logHas(QStringLiteral("Игнорируем ошибку -1")));
    }
}

// The register does not close its shift, or nobody knows whether it did: the database shift stays open with
// a message saying which; an unknown close is settled with the register at the next start.
TEST(Shifts, CloseWithoutAnAnswerOrWithMinusOneOnAnOpenShiftKeepsTheShiftOpen)
{
    // A null message means the expected text is the unknown-outcome one, and the row goes on to a
    // simulated restart. closed_at_restart is what reconcile must then find.
    struct Case {
        int driver;
        QString fault;
        const char* message;
        bool closed_at_restart;
    };
    const QString unknown = QStringLiteral("ФР не ответил: неизвестно, закрыта ли смена на ФР. Проверьте ФР и повторите закрытие.");
    // In these rows, "dead" faults end with the database shift closed at restart, and
    // "dead_before" faults leave it open. A plain -1 on an open register shift gives the ordinary
    // close error and no restart.
    const QList<Case> cases = {
        {FrShtrihFiscal, QStringLiteral("[shtrih]\nfault=PrintReportWithCleaning -1\n"), "Ошибка закрытия смены.", false},
        {FrShtrihFiscal, QStringLiteral("[shtrih]\nfault=PrintReportWithCleaning dead\n"), nullptr, true},
        {FrShtrihFiscal, QStringLiteral("[shtrih]\nfault=PrintReportWithCleaning dead_before\n"), nullptr, false},
        {FrAtolFiscal, QStringLiteral("[atol]\nfault=Report dead\n"), nullptr, true},
        {FrPrim, QStringLiteral("[prim]\nfault=ShiftClose dead_before\n"), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.toStdString());
        ShiftBench b(c.driver, c.fault);
        ASSERT_TRUE(b.svc.openRow());
        const QString nom = b.ctx.cur_smena_nom;
        EXPECT_FALSE(b.svc.CloseSession());
        EXPECT_EQ(b.bench.dialogs.messages, QStringList{c.message ? QString::fromUtf8(c.message) : unknown});
        EXPECT_FALSE(b.closed(nom));
        EXPECT_EQ(b.operatorShift(), nom);
        // A definite error needs no settling at start-up, so those rows stop here.
        if (c.message)
            continue;
        // the next start: the register answers again and tells
        b.bench.session.release_driver();
        QFile::remove(b.bench.dir.filePath(QStringLiteral("fr_emul/emulator.ini")));
        b.bench.printer = b.bench.session.printer();
        b.bench.state.fr_connected = b.bench.session.fr_connect() == 0;
        b.bench.dialogs.clear();
        b.svc.reconciliation().reconcile();
        // Reconcile closes the database shift only in the rows where the register turns out to
        // have closed its own.
        EXPECT_EQ(b.closed(nom), c.closed_at_restart) << b.bench.dialogs.messages.join(QLatin1Char('|')).toStdString();
    }
}

// Another desk holds the cashier's row: the close stops before the register acts.
TEST(Shifts, CloseUnderAnotherDesksLockLeavesTheRegisterUntouched)
{
    ShiftBench b(FrAtolFiscal);
    ASSERT_TRUE(b.svc.openRow());
    const QString nom = b.ctx.cur_smena_nom;
    Database other;
    other.attach(b.db.connection(), TestDatabase::kUser, TestDatabase::kPassword);
    Query q(other.main(), QStringLiteral("UPDATE OPERATOR SET VRS=1 WHERE OPER_NOM='2'"));
    q.execute();
    b.bench.reset();
    EXPECT_FALSE(b.svc.CloseSession());
    other.main().rollback();
    EXPECT_EQ(b.bench.dialogs.messages, QStringList{QStringLiteral("Запись занята другим рабочим местом, повторите позже.")});
    // The busy message comes before anything else happens. Report is never sent, the emulator's
    // shift stays open, and no DEVICE_OPS row is written, so the row lock is checked ahead of both
    // the journal and the register.
    EXPECT_FALSE(b.bench.calls().contains(QStringLiteral("Report")));
    EXPECT_FALSE(b.closed(nom));
    EXPECT_TRUE(b.bench.atol->shiftOpen());
    EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM DEVICE_OPS")), QStringLiteral("0"));
}

TEST(Shifts, PinpadZReportAtClose)
{
    // Runs once with a failing pinpad (code 4134) and once with a succeeding one. In both cases
    // the shift must close and the pinpad must be asked exactly once.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        ShiftBench b(FrShtrihFiscal);
        FakePinpad pinpad;
        pinpad.code = ok ? 0 : 4134;
        pinpad.text = QStringLiteral("СВЕРКА ИТОГОВ\r\nИтого: 3 операции");
        b.svc.setPinpad(&pinpad);
        b.ctx.pinpad = true;
        ASSERT_TRUE(b.svc.openRow());
        const QString nom = b.ctx.cur_smena_nom;
        b.bench.reset();
        EXPECT_TRUE(b.svc.CloseSession());
        EXPECT_EQ(pinpad.calls, 1);
        EXPECT_TRUE(b.closed(nom));
        // The pinpad cheque is stored on the closed SMENA row and printed on the tape only when
        // the report succeeded. After a failure the column is empty and the tape has no report.
        const QString cheque = b.value(QStringLiteral("SELECT ACQ_CHEQUE FROM SMENA WHERE SMENA_NOM=:N"), {{QStringLiteral("N"), nom}});
        EXPECT_EQ(cheque, ok ? pinpad.text : QString());
        EXPECT_EQ(b.bench.tape().contains(QStringLiteral("СВЕРКА ИТОГОВ")), ok);
        EXPECT_TRUE(b.logHas(QStringLiteral("Z отчет POS")));
    }
    // "pinpad=sbrf" with no pinpad layer bound: the report fails and the shift closes all the same
    ShiftBench b(FrShtrihFiscal);
    // The pinpad flag is set but setPinpad is not called.
    b.ctx.pinpad = true;
    ASSERT_TRUE(b.svc.openRow());
    const QString nom = b.ctx.cur_smena_nom;
    EXPECT_TRUE(b.svc.CloseSession());
    EXPECT_TRUE(b.closed(nom));
}

// Collection on each driver asks for the sum of the current shift's payments. It closes that
// database shift, opens a new one, and sends CashOutcome only on drivers that have it.
TEST(Shifts, CollectionSplitsTheShift)
{
    struct Case {
        int driver;
        QString outcome_call; // what the register is sent, empty for none
    };
    const QList<Case> cases = {{FrPrim, QString()}, {FrWinPrinter, QString()}, {FrShtrihFiscal, QStringLiteral("CashOutcome")},
                               {FrAtolFiscal, QStringLiteral("CashOutcome")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        ShiftBench b(c.driver);
        ASSERT_TRUE(b.svc.openRow());
        const QString old = b.ctx.cur_smena_nom;
        b.payment(QStringLiteral("9001"), QStringLiteral("100.00"), old);
        b.payment(QStringLiteral("9002"), QStringLiteral("50.00"), old);
        // Payment 9003 belongs to shift '1', so the question names 150,00 (100,00 + 50,00), not
        // 157,00.
        b.payment(QStringLiteral("9003"), QStringLiteral("7.00"), QStringLiteral("1")); // another shift
        if (!c.outcome_call.isEmpty()) { // the register holds the cash it is to give out
            int code = 0;
            ReceiptData r;
            r.text = QStringLiteral("Внесение: ");
            r.amount = QStringLiteral("150,00");
            r.commission = QStringLiteral("0");
            r.check2 = QStringLiteral("0");
            // code receives the driver's answer to the deposit and is not checked; the collection
            // below shows whether the cash got there.
            b.bench.printer->print_receipt(r, code);
        }
        b.bench.reset();
        // One "yes" is queued for the collection question.
        b.bench.dialogs.yesNo.push_back(true);

        EXPECT_TRUE(b.svc.collection());
        EXPECT_EQ(b.bench.dialogs.questions, QStringList{QStringLiteral("Выполнить инкассацию на сумму 150,00?")});
        if (c.outcome_call.isEmpty()) {
            EXPECT_FALSE(b.bench.calls().contains(QStringLiteral("CashOutcome")));
        }
        else
            EXPECT_TRUE(b.bench.calls().contains(c.outcome_call));
        if (c.driver == FrShtrihFiscal) {
            // The driver's Summ1 property gets a dot decimal ("150.00"), while the question and
            // the log line use a comma ("150,00").
            EXPECT_EQ(b.bench.puts(QStringLiteral("Summ1")).last(), QStringLiteral("150.00"));
            EXPECT_TRUE(b.logHas(QStringLiteral("Инкассация Штрих, сумма 150,00, результат: 0")));
        }
        EXPECT_TRUE(b.closed(old));
        EXPECT_NE(b.ctx.cur_smena_nom, old);
        EXPECT_EQ(b.operatorShift(), b.ctx.cur_smena_nom);
        EXPECT_EQ(b.openShifts(), 1);
        // The last refresh reports a shift open with the first flag 0, because the split leaves
        // the new database shift open.
        EXPECT_EQ(b.refreshes.last(), QStringLiteral("0,1"));
        // the register's own shift stays open
        if (b.bench.shtrih) {
            EXPECT_TRUE(b.bench.shtrih->shiftOpen());
        }
    }
}

TEST(Shifts, FailedOrDeclinedCollectionChangesNothing)
{
    for (const bool declined : {true, false}) {
        SCOPED_TRACE(declined);
        // Both branches run on a register whose drawer was never filled.
        ShiftBench b(FrShtrihFiscal); // the register holds no cash: CashOutcome answers 70
        ASSERT_TRUE(b.svc.openRow());
        const QString nom = b.ctx.cur_smena_nom;
        b.payment(QStringLiteral("9001"), QStringLiteral("100.00"), nom);
        b.bench.reset();
        // The queued answer is "no" in the declined run and "yes" in the failing run.
        b.bench.dialogs.yesNo.push_back(!declined);
        EXPECT_FALSE(b.svc.collection());
        // CashOutcome is sent only when the cashier agrees. A decline gives no message at all, and
        // a failure gives the code message. In both cases SMENA still has its single row and the
        // shift stays current.
        EXPECT_EQ(b.bench.calls().contains(QStringLiteral("CashOutcome")), !declined);
        EXPECT_EQ(b.bench.dialogs.messages,
                  declined ? QStringList() : QStringList{QStringLiteral("Ошибка при инкассации. Код: 70")});
        EXPECT_FALSE(b.closed(nom));
        EXPECT_EQ(b.operatorShift(), nom);
        EXPECT_EQ(b.ctx.cur_smena_nom, nom);
        EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM SMENA")).toInt(), 1);
    }
}

TEST(Shifts, NothingToCollectChangesNothing)
{
    // Covers both no shift at all and a shift without payments. Either way the amount is 0,00, so
    // the service shows kNothingToCollect without asking and without touching the register.
    for (const bool with_shift : {false, true}) {
        SCOPED_TRACE(with_shift);
        ShiftBench b(FrAtolFiscal);
        if (with_shift) {
            ASSERT_TRUE(b.svc.openRow()); // a shift with no payment: 0,00
        }
        const int shifts = b.value(QStringLiteral("SELECT COUNT(*) FROM SMENA")).toInt();
        b.bench.reset();
        EXPECT_FALSE(b.svc.collection());
        EXPECT_EQ(b.bench.dialogs.messages, QStringList{QString::fromUtf8(ShiftOperationsService::kNothingToCollect)});
        EXPECT_TRUE(b.bench.dialogs.questions.isEmpty());
        EXPECT_FALSE(b.bench.calls().contains(QStringLiteral("CashOutcome")));
        // No shift is created or closed when there is nothing to collect.
        EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM SMENA")).toInt(), shifts);
        EXPECT_EQ(b.openShifts(), with_shift ? 1 : 0);
    }
}

TEST(Shifts, CollectionReadsItsAmountAgainUnderALockBeforeTheRegisterActs)
{
    struct Case {
        const char* name;
        // Runs from the dialog stub's onAsk hook, that is, while the cashier is being asked: after
        // the first amount was read and before any payout.
        std::function<void(ShiftBench&, Database& other)> during_question;
        QString message;
    };
    const QList<Case> cases = {
        {"another desk cancelled a payment of the shift",
         [](ShiftBench&, Database& other) {
             // Another desk deletes payment 9002 and commits. The shift's cash becomes 100,00
             // while 150,00 was asked, and the second read under the lock catches the difference.
             Query q(other.main(), QStringLiteral("DELETE FROM PAYMENTS WHERE UID='9002'"));
             q.execute();
             other.main().commit();
         },
         QString::fromUtf8(ShiftOperationsService::kAmountChanged)},
        {"another desk holds the cashier's row",
         [](ShiftBench&, Database& other) {
             Query q(other.main(), QStringLiteral("UPDATE OPERATOR SET VRS=1 WHERE OPER_NOM='2'"));
             // The uncommitted update keeps the cashier's OPERATOR row held. The service must give
             // up with the busy message instead of waiting or paying out.
             q.execute(); // not committed while the collection goes on
         },
         QStringLiteral("Запись занята другим рабочим местом, повторите позже.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShiftBench b(FrAtolFiscal);
        ASSERT_TRUE(b.svc.openRow());
        const QString nom = b.ctx.cur_smena_nom;
        b.payment(QStringLiteral("9001"), QStringLiteral("100.00"), nom);
        b.payment(QStringLiteral("9002"), QStringLiteral("50.00"), nom);
        ReceiptData r;
        r.text = QStringLiteral("Внесение: ");
        r.amount = QStringLiteral("150,00");
        // A deposit of 150,00 is registered so that the register has the cash a payout would take.
        ASSERT_TRUE(b.bench.printer->print(r).registered());
        const qint64 cash = b.bench.atol->cash();
        Database other;
        other.attach(b.db.connection(), TestDatabase::kUser, TestDatabase::kPassword);
        b.bench.reset();
        b.bench.dialogs.yesNo = {true};
        // The hook captures b and other by reference; both live until the end of this iteration.
        b.bench.dialogs.onAsk = [&](const QString&) { c.during_question(b, other); };
        EXPECT_FALSE(b.svc.collection());
        // Releases whatever the hook left open on the other connection. In the delete case it was
        // already committed.
        other.main().rollback();
        EXPECT_EQ(b.bench.dialogs.messages, QStringList{c.message});
        EXPECT_FALSE(b.bench.calls().contains(QStringLiteral("CashOutcome")));
        EXPECT_EQ(b.bench.atol->cash(), cash);
        EXPECT_FALSE(b.closed(nom));
        EXPECT_EQ(b.operatorShift(), nom);
        EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM DEVICE_OPS")), QStringLiteral("0"));
    }
}

TEST(Shifts, CollectionAndCloseAreJournaledWithTheirDatabaseChange)
{
    ShiftBench b(FrShtrihFiscal);
    ASSERT_TRUE(b.svc.openRow());
    const QString nom = b.ctx.cur_smena_nom;
    b.payment(QStringLiteral("9001"), QStringLiteral("80.00"), nom);
    ReceiptData r;
    r.text = QStringLiteral("Внесение: ");
    r.amount = QStringLiteral("80,00");
    ASSERT_TRUE(b.bench.printer->print(r).registered());
    b.bench.dialogs.yesNo = {true};
    // the answer to CashOutcome is lost: the drawer tells that the money went out, the shift is split once
    b.bench.shtrih->core().addFault(EmulatorFault::lost(QStringLiteral("CashOutcome")));
    EXPECT_TRUE(b.svc.collection());
    EXPECT_TRUE(b.closed(nom));
    // The emulator's register 241 reads 0 after the 80,00 deposited earlier, so the payout
    // happened once despite the lost answer.
    EXPECT_EQ(b.bench.shtrih->cashRegister(241), 0);
    // The collection's DEVICE_OPS row must read "done <old shift> 80.00 80.00": state, the shift
    // it split, the amount paid out, and the cash the register held before.
    EXPECT_EQ(b.value(QStringLiteral("SELECT STATE || ' ' || REF || ' ' || CAST(AMOUNT AS VARCHAR(20)) || ' ' || "
                                     "CAST(CASH_BEFORE AS VARCHAR(20)) FROM DEVICE_OPS WHERE KIND='collection'")),
              QStringLiteral("done ") + nom + QStringLiteral(" 80.00 80.00"));
    // the Z report and the database close
    const QString next = b.ctx.cur_smena_nom;
    EXPECT_TRUE(b.svc.CloseSession());
    EXPECT_TRUE(b.closed(next));
    // The Z report's row refers to the shift it closed. Afterwards no row of either kind is left
    // in the 'intent' state.
    EXPECT_EQ(b.value(QStringLiteral("SELECT STATE || ' ' || REF FROM DEVICE_OPS WHERE KIND='z_report'")),
              QStringLiteral("done ") + next);
    EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM DEVICE_OPS WHERE STATE='intent'")), QStringLiteral("0"));
}

TEST(Shifts, AStaleShiftIsClosedWhenANewOneOpensAndTodaysShiftIsTheNewest)
{
    ShiftBench b(FrWinPrinter);
    // left open by a crash on an earlier day: the cashier's row no longer names it
    b.exec(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES "
                          "('77', '2', '0101', current_date - 3, '08:00:00')"));
    // Opening today's shift also closes the orphan 77 and logs that it did, leaving one shift
    // open.
    ASSERT_TRUE(b.svc.OpenSession());
    EXPECT_TRUE(b.closed(QStringLiteral("77")));
    EXPECT_EQ(b.openShifts(), 1);
    EXPECT_TRUE(b.logHas(QStringLiteral("Закрыта оставшаяся открытой смена 77")));

    // two open shifts of today (one an orphan): start-up takes the newest
    const QString today = b.ctx.cur_smena_nom;
    // Orphan 78 is dated today but opened at 00:00:01, earlier than the shift OpenSession just
    // made.
    b.exec(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES "
                          "('78', '2', '0101', current_date, '00:00:01')"));
    // Both lookups must return the shift made by OpenSession rather than orphan 78.
    ShiftRows rows(b.db, b.utils);
    EXPECT_EQ(rows.openOn(QStringLiteral("2"), QStringLiteral("0101"), TestDatabase::now().date()), today);
    EXPECT_EQ(rows.latestOpen(QStringLiteral("2"), QStringLiteral("0101")), today);
}

TEST(Shifts, XReportOnEachRegister)
{
    struct Case {
        int driver;
        QString call;
    };
    const QList<Case> cases = {{FrPrim, QStringLiteral("XReport")},        {FrPrimNf, QStringLiteral("XReport")},
                               {FrAtol, QStringLiteral("Report")},         {FrAtolFiscal, QStringLiteral("Report")},
                               {FrShtrihFiscal, QStringLiteral("PrintReportWithoutCleaning")},
                               {FrShtrih, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        ShiftBench b(c.driver);
        b.bench.settings.fr_password2 = QStringLiteral("29");
        b.bench.reset();
        EXPECT_EQ(b.svc.x_report(), 0);
        const QStringList calls = b.bench.calls();
        // FrShtrih has no X report call. x_report still returns 0 and writes the log line, but
        // PrintReportWithoutCleaning is never sent.
        if (c.call.isEmpty()) {
            EXPECT_FALSE(calls.contains(QStringLiteral("PrintReportWithoutCleaning")));
        } else {
            EXPECT_TRUE(calls.contains(c.call)) << calls.join(QStringLiteral(", ")).toStdString();
        }
        if (is_atol(c.driver)) {
            EXPECT_EQ(b.bench.puts(QStringLiteral("DefaultPassword")).last(), QStringLiteral("\"29\""));
        }
        if (is_shtrih(c.driver)) {
            EXPECT_EQ(b.bench.puts(QStringLiteral("Password")).last(), QStringLiteral("\"29\""));
        }
        EXPECT_TRUE(b.logHas(QStringLiteral("Х отчет")));
    }
}

TEST(Shifts, RegisterTotals)
{
    // Prints one receipt of the given amount plus a commission of 1,50. doc_type 0 counts as a
    // sale and 2 as a return in the totals below.
    const auto sell = [](FiscalBench& f, const QString& amount, int doc_type) {
        ReceiptData r;
        r.text = QStringLiteral("Оплата");
        r.amount = amount;
        r.commission = QStringLiteral("1,50");
        r.check2 = QStringLiteral("0");
        r.doc_type = doc_type;
        int code = 0;
        f.printer->print_receipt(r, code);
    };
    {
        ShiftBench b(FrPrim);
        sell(b.bench, QStringLiteral("100,00"), 0);
        sell(b.bench, QStringLiteral("18,50"), 2);
        // Worked numbers: sale 100,00 + 1,50 = 101,50, return 18,50 + 1,50 = 20,00, total 101,50 -
        // 20,00 = 81,50.
        EXPECT_EQ(b.svc.read_register_totals(),
                  (QStringList{QStringLiteral("Продажа:       101,50"), QStringLiteral("Возврат:         20,00"),
                               QStringLiteral("---------------------"), QStringLiteral("Итого:          81,50")}));
    }
    {
        ShiftBench b(FrAtolFiscal);
        sell(b.bench, QStringLiteral("100,00"), 0);
        const std::optional<QStringList> lines = b.svc.read_register_totals();
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->at(0), QStringLiteral("Продажа:       101,50"));
        // On FrAtolFiscal the total line is "Итого:" followed by the emulator's cash,
        // right-aligned to width 10, instead of a sale-minus-return figure.
        EXPECT_EQ(lines->at(3), QStringLiteral("Итого:     ") + QStringLiteral("%1").arg(Money::fromKopecks(b.bench.atol->cash()).toString(), 10));
    }
    {
        ShiftBench b(FrShtrihFiscal);
        sell(b.bench, QStringLiteral("100,00"), 0);
        sell(b.bench, QStringLiteral("18,50"), 2);
        EXPECT_EQ(b.svc.read_register_totals(),
                  (QStringList{QStringLiteral("Продажа:       101,50"), QStringLiteral("Возврат:        20,00"),
                               QStringLiteral("---------------------"), QStringLiteral("Итого:          81,50")}));
    }
    {
        ShiftBench b(FrShtrih); // no totals: the window opens with what it holds
        bool shown = false;
        // With no totals to read, register_totals still calls the callback, passing nullopt, and
        // then refreshes once with "0,1".
        b.svc.register_totals([&](const std::optional<QStringList>& lines) {
            shown = true;
            EXPECT_FALSE(lines);
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(b.refreshes, QStringList{QStringLiteral("0,1")});
    }
}

TEST(Shifts, CorrectionReceiptAmountIsCutToKopecks)
{
    struct Case {
        QString text;
        std::optional<qint64> kopecks;
    };
    // Extra digits are cut, not rounded: "12,349" gives 1234. Comma and dot are both accepted,
    // surrounding spaces are dropped (" 5 " gives 500), and empty text gives 0. Letters or a
    // second separator give nullopt.
    const QList<Case> cases = {{QString(), 0},           {QStringLiteral("0.00"), 0},     {QStringLiteral("12,345"), 1234},
                               {QStringLiteral("12.349"), 1234}, {QStringLiteral(" 5 "), 500}, {QStringLiteral("abc"), std::nullopt},
                               {QStringLiteral("1,2,3"), std::nullopt}};
    for (const Case& c : cases) {
        const std::optional<Money> m = ShiftOperationsService::correction_amount(c.text);
        ASSERT_EQ(m.has_value(), c.kopecks.has_value()) << c.text.toStdString();
        if (m) {
            EXPECT_EQ(m->kopecks(), *c.kopecks) << c.text.toStdString();
        }
    }
}

TEST(Shifts, CorrectionReceiptAndFiscalStorageReports)
{
    ShiftBench b(FrShtrihFiscal);
    b.bench.reset();
    // Type 2 with 1234 kopecks must set CheckType "2" and Summ1 "12.34", print "ВОЗВРАТ ПРИХОДА",
    // and log the amount as "12,34".
    EXPECT_EQ(b.svc.print_correction_receipt(2, Money::fromKopecks(1234)), 0);
    EXPECT_EQ(b.bench.puts(QStringLiteral("CheckType")).last(), QStringLiteral("2"));
    EXPECT_EQ(b.bench.puts(QStringLiteral("Summ1")).last(), QStringLiteral("12.34"));
    EXPECT_TRUE(b.bench.tape().join(QLatin1Char('\n')).contains(QStringLiteral("ВОЗВРАТ ПРИХОДА")));
    EXPECT_TRUE(b.logHas(QStringLiteral("Чек коррекции. Сумма 12,34 Тип чека 2")));
    const QStringList log = b.bench.logLines();
    const auto built = std::find_if(log.begin(), log.end(),
                                    [](const QString& l) { return l.startsWith(QStringLiteral("FNBuildCorrectionReceipt 0 ")); });
    ASSERT_NE(built, log.end());
    EXPECT_EQ(built->split(QLatin1Char(' ')).size(), 5); // code, receipt, document, fiscal sign
    // The driver is disconnected as the last call after the correction receipt.
    EXPECT_EQ(b.bench.calls().last(), QStringLiteral("Disconnect"));

    const QStringList state = b.svc.calculation_state_report();
    ASSERT_EQ(state.size(), 5);
    EXPECT_EQ(state[0], QStringLiteral("Отчет о состоянии расчетов."));
    EXPECT_TRUE(state[1].startsWith(QStringLiteral("Номер фискального документа              : ")));
    // The document number must be a positive integer, and the second value must be present.
    EXPECT_GT(state[1].section(QStringLiteral(": "), 1).toInt(), 0);
    EXPECT_FALSE(state[2].section(QStringLiteral(": "), 1).isEmpty());
    EXPECT_TRUE(state[3].startsWith(QStringLiteral("Количество неподтвержденных документов   : ")));
    const QStringList unconfirmed = b.svc.unconfirmed_documents_report();
    EXPECT_EQ(unconfirmed[0], QStringLiteral("Запрос количества ФД на которые нет квитанции. "));
    // the calculation state report is one more document the operator has not confirmed yet
    EXPECT_EQ(unconfirmed[1], QStringLiteral("Количество неподтверждённых ФД : ")
                                  + QString::number(state[3].section(QStringLiteral(": "), 1).toInt() + 1));

    // other registers get nothing: the headings with empty values
    ShiftBench p(FrPrim);
    p.bench.reset();
    // FrPrim accepts the correction receipt with code 0 but prints nothing. Its reports give only
    // the headings.
    EXPECT_EQ(p.svc.print_correction_receipt(0, Money::fromKopecks(100)), 0);
    EXPECT_EQ(p.svc.calculation_state_report()[1], QStringLiteral("Номер фискального документа              : "));
    EXPECT_EQ(p.svc.unconfirmed_documents_report()[1], QStringLiteral("Количество неподтверждённых ФД : "));
    EXPECT_TRUE(p.bench.tape().isEmpty());
}

TEST(Shifts, CorrectionReceiptWindowStaysOpen)
{
    ShiftBench b(FrShtrihFiscal);
    // The form takes the service and the dialog stub, so its messages land in b.bench.dialogs.
    CorrChequeForm w(b.svc, b.bench.dialogs);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Сформировать чек коррекции."));
    EXPECT_EQ(w.summ()->text(), QStringLiteral("0.00"));
    // The form opens with "0.00" and four receipt types to choose from.
    EXPECT_EQ(w.chequeType()->count(), 4);
    w.chequeType()->setCurrentIndex(1);
    w.summ()->setText(QStringLiteral("12,349"));
    b.bench.reset();
    // Type index 1 with "12,349" prints a "РАСХОД" receipt for 12,34. The window stays shown after
    // printing, ready for another receipt.
    w.makeReceipt();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(b.bench.tape().contains(QStringLiteral("РАСХОД")));
    EXPECT_TRUE(b.logHas(QStringLiteral("Чек коррекции. Сумма 12,34 Тип чека 1")));
    w.summ()->setText(QStringLiteral("двенадцать"));
    b.bench.reset();
    // Unreadable text gives the single amount message and prints nothing.
    w.makeReceipt();
    EXPECT_EQ(b.bench.dialogs.messages, QStringList{QStringLiteral("Сумма введена неверно.")});
    EXPECT_TRUE(b.bench.tape().isEmpty());
}

// A cash deposit the register took is a success even when its answer was lost (the register closed it whole:
// it is finished on paper after the check, nothing to tell); one whose outcome nobody knows
// says so, and the next "Внесение" settles it with the register before anything is printed: the drawer gets
// the amount once.
TEST(Shifts, CashInRegisteredOrUnknownIsNeverDoubled)
{
    ShiftBench b(FrShtrihFiscal);
    ASSERT_TRUE(b.svc.openRow());
    AmountDocument doc(*b.bench.printer, b.bench.log, b.bench.dialogs);
    doc.setJournal(&b.svc.reconciliation());
    // The drawer's starting value; each deposit of 500 adds 50000 in kopecks.
    const qint64 drawer = b.bench.shtrih->cashRegister(241);

    b.bench.shtrih->core().addFault(EmulatorFault::lost(QStringLiteral("CloseCheck")));
    // The CloseCheck answer is lost, yet confirm reports Printed with no message, and the drawer
    // holds 500,00 more.
    EXPECT_EQ(doc.confirm(AmountDocument::Kind::CashIn, QStringLiteral("500")), AmountDocument::Result::Printed);
    EXPECT_TRUE(b.bench.dialogs.messages.isEmpty()) << b.bench.dialogs.messages.join('|').toStdString();
    EXPECT_EQ(b.bench.shtrih->cashRegister(241), drawer + 50000);

    // the register stops answering once the deposit is closed
    b.bench.dialogs.clear();
    b.bench.shtrih->core().addFault(EmulatorFault::dead(QStringLiteral("CloseCheck")));
    // After the deposit closes the register stops answering. confirm reports PrintFailed with the
    // unknown-outcome text, while the drawer has in fact grown by a second 500,00.
    EXPECT_EQ(doc.confirm(AmountDocument::Kind::CashIn, QStringLiteral("500")), AmountDocument::Result::PrintFailed);
    ASSERT_EQ(b.bench.dialogs.messages.size(), 1);
    EXPECT_TRUE(b.bench.dialogs.messages[0].startsWith(QStringLiteral("ФР не ответил: неизвестно, выполнено ли внесение на сумму 500,00.")));
    // the cashier tries again after the register answers again: the deposit is found done, nothing is printed
    b.bench.session.release_driver();
    b.bench.printer = b.bench.session.printer();
    b.bench.shtrih = dynamic_cast<ShtrihEmulator*>(b.bench.printer->shtrih());
    b.bench.state.fr_connected = b.bench.session.fr_connect() == 0;
    AmountDocument again(*b.bench.printer, b.bench.log, b.bench.dialogs);
    again.setJournal(&b.svc.reconciliation());
    b.bench.dialogs.clear();
    // The retry finds the deposit done on the register. It still returns PrintFailed, but only
    // tells the cashier that it is done; the drawer stays at +100000 and both cash_in rows end
    // "done".
    EXPECT_EQ(again.confirm(AmountDocument::Kind::CashIn, QStringLiteral("500")), AmountDocument::Result::PrintFailed);
    EXPECT_TRUE(b.bench.dialogs.messages.join(QLatin1Char('\n')).contains(QStringLiteral("Внесение на сумму 500,00: выполнено на ФР")));
    EXPECT_EQ(b.bench.shtrih->cashRegister(241), drawer + 100000);
    EXPECT_EQ(b.value(QStringLiteral("select list(state) from device_ops where kind='cash_in'")), QStringLiteral("done,done"));
}

// The payout went through and the split could not be written (another desk holds the next shift's number): the cashier
// is told the collection is done; "Инкассация" again writes it without asking an amount or paying out again.
TEST(Shifts, CollectionDoneButNotWrittenIsWrittenByTheNextTryWithoutAPayout)
{
    ShiftBench b(FrAtolFiscal);
    ASSERT_TRUE(b.svc.openRow());
    const QString nom = b.ctx.cur_smena_nom;
    b.payment(QStringLiteral("9001"), QStringLiteral("100.00"), nom);
    ReceiptData r;
    r.text = QStringLiteral("Внесение: ");
    r.amount = QStringLiteral("100,00");
    ASSERT_TRUE(b.bench.printer->print(r).registered());
    Database other;
    other.attach(b.db.connection(), TestDatabase::kUser, TestDatabase::kPassword);
    b.bench.reset();
    b.bench.dialogs.yesNo = {true};
    // While the question is open, another desk inserts a SMENA row numbered one above the
    // generator's current value (step 0 reads it without moving it) and leaves it uncommitted.
    // That holds the number the split needs.
    b.bench.dialogs.onAsk = [&](const QString&) {
        Query q(other.main(), QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT) SELECT "
                                             "GEN_ID(\"smena_nom_gen\", 0) + 1, '3', '0101', current_date FROM RDB$DATABASE"));
        q.execute(); // held while the collection goes on
    };
    EXPECT_FALSE(b.svc.collection());
    other.main().rollback();
    // The payout went through, since the emulator's cash is 0, but the old shift was not closed.
    // The service reports kCollectionNotWritten.
    EXPECT_EQ(b.bench.dialogs.messages, QStringList{QString::fromUtf8(ShiftOperationsService::kCollectionNotWritten)});
    EXPECT_EQ(b.bench.atol->cash(), 0);
    EXPECT_FALSE(b.closed(nom));

    b.bench.dialogs.clear();
    b.bench.dialogs.onAsk = nullptr;
    // The retry asks nothing and only says no repeat is needed. It still returns false, and it
    // writes the split.
    EXPECT_FALSE(b.svc.collection());
    EXPECT_TRUE(b.bench.dialogs.questions.isEmpty());
    ASSERT_EQ(b.bench.dialogs.messages.size(), 1);
    EXPECT_TRUE(b.bench.dialogs.messages[0].contains(QStringLiteral("Повторять инкассацию не нужно.")));
    // The bench was last reset before the first try, so this count covers both tries. A count of 1
    // means the retry sent no second CashOutcome.
    EXPECT_EQ(b.bench.calls().count(QStringLiteral("CashOutcome")), 1);
    EXPECT_TRUE(b.closed(nom));
    EXPECT_EQ(b.bench.atol->cash(), 0);
}

namespace {
// Payment 1001 of 102,00 with its receipt row FRX still to print, in shift `nom` (none: no shift).
void unprintedPayment(ShiftBench& b, const QString& nom = QString())
{
    // ERR '1' on the FR row marks the receipt as not printed. Later tests expect it to turn to '0'
    // once the receipt is judged printed.
    b.exec(QStringLiteral("INSERT INTO FR (FR_UID, TXT, SM, COM, ERR, RCPT, DAT) VALUES ('FRX', 'Оплата', '102.00', '0', '1', '1', current_date)"));
    // An empty nom binds a null QVariant, so the payment belongs to no shift.
    b.exec(QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, FR_UID) "
                          "VALUES ('1001', 102.00, current_date, '2', :SM, '0101', '100', 'FRX')"),
           {{QStringLiteral("SM"), nom.isEmpty() ? QVariant() : QVariant(nom)}});
}

// The receipt's intent as the journal holds it after a stop, begun at the bench clock's 10:00.
void receiptIntent(ShiftBench& b, int num_before)
{
    DeviceIntent in;
    in.device = QStringLiteral("fiscal");
    in.kind = QStringLiteral("sale");
    in.amount = Money::fromRoubles(102);
    in.ref = QStringLiteral("FRX");
    in.num_before = num_before;
    in.podr = QStringLiteral("0101");
    in.oper_nom = QStringLiteral("2");
    // The intent is written through the journal and then has its STARTED time overwritten with a
    // fixed timestamp. The date and time in the cashier's question can therefore be predicted.
    const qint64 id = b.svc.reconciliation().journal().begin(in);
    b.exec(QStringLiteral("UPDATE DEVICE_OPS SET STARTED = '2024-03-15 10:00:00' WHERE ID = :ID"), {{QStringLiteral("ID"), id}});
}
} // namespace

// A receipt journaled without the register's number from before (the register did not answer then), or with a
// number above the register's counter now: the counter cannot tell, so the cashier decides from the register's
// own last document, named as far as its driver tells it (the Prim library its type, total and time, the others
// the number, the question then naming the payment's amount and time). The answer and what was shown are
// journaled; the register's memory survives a restart.
TEST(Shifts, ReceiptTheCounterCannotTellIsDecidedByTheCashierFromTheLastDocument)
{
    const struct {
        int driver;
        bool yes;
        int num_before;
    } cases[] = {{FrPrim, true, -1}, {FrPrim, false, 1000}, {FrAtolFiscal, false, -1}, {FrShtrihFiscal, true, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("driver %1, answer %2, number before %3").arg(c.driver).arg(c.yes).arg(c.num_before).toStdString());
        ShiftBench b(c.driver);
        unprintedPayment(b);
        ReceiptData r;
        r.text = QStringLiteral("Оплата");
        r.amount = QStringLiteral("102.00");
        r.commission = QStringLiteral("0");
        // A real receipt is printed first so that the register's last document is this sale.
        ASSERT_TRUE(b.bench.printer->print(r).registered());
        // the program starts again
        b.bench.session.release_driver();
        b.bench.printer = b.bench.session.printer();
        b.bench.state.fr_connected = b.bench.session.fr_connect() == 0;
        // The number is read from the restarted printer, because the question must name the
        // register's last document as it reports it now.
        const QString number = QString::number(b.bench.printer->receipt_number());
        receiptIntent(b, c.num_before);
        b.bench.dialogs.clear();
        b.bench.dialogs.yesNo = {c.yes};
        b.svc.reconciliation().reconcile();
        const QString shown = c.driver == FrPrim ? QStringLiteral("№") + number + QStringLiteral(", продажа 102,00, 10:00")
                                                 : QStringLiteral("№") + number;
        EXPECT_EQ(b.bench.dialogs.questions,
                  QStringList{c.driver == FrPrim ? QStringLiteral("Последний документ ФР: ") + shown + QStringLiteral(". Это чек платежа 1001?")
                                                 : QStringLiteral("Последний документ ФР: ") + shown
                                                       + QStringLiteral(". Это чек платежа 1001 на сумму 102,00 от 15.03.2024 10:00?")});
        // The journal note records the decision together with exactly what was shown. A "yes" ends
        // "done" with FR.ERR '0'; a "no" ends "not_done" and leaves ERR at '1'.
        EXPECT_EQ(b.value(QStringLiteral("SELECT STATE || ' ' || NOTE FROM DEVICE_OPS")),
                  (c.yes ? QStringLiteral("done") : QStringLiteral("not_done")) + QStringLiteral(" решение кассира (последний документ ФР ")
                      + shown + QLatin1Char(')'));
        EXPECT_EQ(b.value(QStringLiteral("SELECT ERR FROM FR WHERE FR_UID='FRX'")), c.yes ? QStringLiteral("0") : QStringLiteral("1"));
    }
}

// The shift close settles the journal as start-up does, before the Z report: a receipt the register's counter
// cannot tell is put to the cashier with the last document; one the cashier says is not on the register is
// offered and printed once, then the shift closes.
TEST(Shifts, CloseSettlesAnOpenReceiptWithTheCashierBeforeTheZ)
{
    ShiftBench b(FrPrim);
    ASSERT_TRUE(b.svc.openRow());
    const QString nom = b.ctx.cur_smena_nom;
    unprintedPayment(b, nom);
    receiptIntent(b, -1);
    // The emulator's field 5 is recorded; after the close it must have grown by 10200, the
    // payment's 102,00 in kopecks, once.
    const qint64 sales = b.bench.prim->field(5);
    b.bench.reset();
    // The first answer says the last document is not this payment's receipt. The second agrees to
    // print the missing receipts now.
    b.bench.dialogs.yesNo = {false, true};
    EXPECT_TRUE(b.svc.CloseSession());
    ASSERT_EQ(b.bench.dialogs.questions.size(), 2) << b.bench.dialogs.asked().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(b.bench.dialogs.questions[0].startsWith(QStringLiteral("Последний документ ФР: №")));
    // no receipt on the register yet: the question names the payment's amount and time itself
    EXPECT_TRUE(b.bench.dialogs.questions[0].endsWith(QStringLiteral("Это чек платежа 1001 на сумму 102,00 от 15.03.2024 10:00?")))
        << b.bench.dialogs.questions[0].toStdString();
    EXPECT_EQ(b.bench.dialogs.questions[1], QStringLiteral("Не распечатаны чеки по 1 платежам. Распечатать сейчас?"));
    EXPECT_EQ(b.bench.prim->field(5) - sales, 10200);
    const QStringList calls = b.bench.calls();
    // The missing receipt is printed before ShiftClose, so it falls into the shift the Z report
    // closes.
    EXPECT_LT(calls.indexOf(QStringLiteral("PrintFiscalReceipt")), calls.indexOf(QStringLiteral("ShiftClose")));
    EXPECT_EQ(b.value(QStringLiteral("SELECT ERR FROM FR WHERE FR_UID='FRX'")), QStringLiteral("0"));
    EXPECT_TRUE(b.closed(nom));
}

// The collection takes the cash of the cashier's shift only: a card payment never was in the drawer, a
// provider's commission with a DEBET account is not the cashier's, earlier days' shifts are not counted.
TEST(Shifts, CollectionAmountIsTheShiftsCash)
{
    ShiftBench b(FrWinPrinter);
    add_earlier_days(b.db, 3, 20);
    ASSERT_TRUE(b.svc.openRow());
    const QString nom = b.ctx.cur_smena_nom;
    // Worked amount: 4700,00 + 43,13 = 4743,13. Payment 9003 (service 111) is left out, and so is
    // 9004, which the ACQUIRING row marks as paid by card.
    b.payment(QStringLiteral("9001"), QStringLiteral("4700.00"), nom);
    b.payment(QStringLiteral("9002"), QStringLiteral("43.13"), nom, QStringLiteral("101"));
    b.payment(QStringLiteral("9003"), QStringLiteral("12.00"), nom, QStringLiteral("111")); // DEBET: the provider's
    b.payment(QStringLiteral("9004"), QStringLiteral("450.00"), nom, QStringLiteral("120"));
    b.exec(QStringLiteral("INSERT INTO ACQUIRING (ID, AMOUNT, RRN, PODR) VALUES (9004, '45000', '1', '0101')"));
    b.exec(QStringLiteral("UPDATE PAYMENTS SET ACQ_ID = 9004 WHERE UID = '9004'"));
    // The answer is "no"; only the amount in the question matters here.
    b.bench.dialogs.yesNo.push_back(false);
    EXPECT_FALSE(b.svc.collection());
    EXPECT_EQ(b.bench.dialogs.questions, QStringList{QStringLiteral("Выполнить инкассацию на сумму 4743,13?")});
}

// The administrator finds a cashier's shift open in the register's shift: the administrator's own database
// shift opens without asking the register, and that cashier's shift closes in the database alone (the
// register's Z closed it) — not while another desk holds its row.
TEST(Shifts, DatabaseShiftOfAnotherCashierOpenedAndClosedWithoutTheRegister)
{
    ShiftBench b(FrAtolFiscal);
    ASSERT_TRUE(b.svc.openRow());
    const QString cashiers = b.ctx.cur_smena_nom;
    ASSERT_TRUE(b.bench.atol->shiftOpen());

    // The context switches to operator '1' with no current shift, as the administrator.
    b.ctx.cur_oper_nom = QStringLiteral("1");
    b.ctx.cur_smena_nom.clear();
    b.bench.reset();
    // OpenDatabaseShift gives operator '1' a new shift of its own while the register's shift stays
    // open. The cashier's shift and operator row are not touched.
    ASSERT_TRUE(b.svc.OpenDatabaseShift());
    const QString admins = b.ctx.cur_smena_nom;
    ASSERT_FALSE(admins.isEmpty());
    EXPECT_NE(admins, cashiers);
    EXPECT_EQ(b.value(QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM='1'")), admins);
    EXPECT_FALSE(b.closed(cashiers)); // the cashier's shift is not the administrator's to close here
    EXPECT_EQ(b.operatorShift(), cashiers);

    {
        Database other;
        other.attach(b.db.connection(), TestDatabase::kUser, TestDatabase::kPassword);
        // A no-op update on the cashier's SMENA row holds it on the other connection.
        // CloseDatabaseShift must refuse with a message and leave the shift and the row open.
        Query q(other.main(), QStringLiteral("UPDATE SMENA SET PODR=PODR WHERE SMENA_NOM=:N"));
        q.setParam(QStringLiteral("N"), cashiers);
        q.execute();
        EXPECT_FALSE(b.svc.CloseDatabaseShift(cashiers, QStringLiteral("2")));
        other.main().rollback();
        EXPECT_FALSE(b.bench.dialogs.messages.isEmpty());
        EXPECT_FALSE(b.closed(cashiers));
        EXPECT_EQ(b.operatorShift(), cashiers);
    }

    b.bench.dialogs.clear();
    // Once the row is free, the cashier's shift closes and the cashier's operator row is cleared.
    // The administrator's shift and row stay as they were, and neither OpenSession nor Report
    // reaches the register.
    ASSERT_TRUE(b.svc.CloseDatabaseShift(cashiers, QStringLiteral("2")));
    EXPECT_TRUE(b.closed(cashiers));
    EXPECT_TRUE(b.operatorShift().isEmpty());
    EXPECT_FALSE(b.closed(admins));
    EXPECT_EQ(b.value(QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM='1'")), admins);
    // the register was not asked to open or close anything
    EXPECT_FALSE(b.bench.calls().contains(QStringLiteral("OpenSession")));
    EXPECT_FALSE(b.bench.calls().contains(QStringLiteral("Report")));
    EXPECT_TRUE(b.bench.atol->shiftOpen());
}
