// The register emulators: state across runs, modes, money registers, reports and faults.
#include "fiscal_fixture.h"
#include "fiscal/atol_emulator.h"
#include "fiscal/driver_error.h"
#include "fiscal/prim_emulator.h"
#include "fiscal/shtrih_emulator.h"
#include "util/clock.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace kvp::fiscal;
using namespace kvp::util;

namespace {
const QDateTime kStart(QDate(2024, 3, 15), QTime(10, 0, 0));

// The emulators created over the same dir read this settings file, as the port checks below show.
// An ASSERT inside a void helper ends only the helper.
void writeSettings(const QTemporaryDir& dir, const QString& text)
{
    QDir().mkpath(dir.filePath(QStringLiteral("fr_emul")));
    QFile f(dir.filePath(QStringLiteral("fr_emul/emulator.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Returns an empty string when the file cannot be opened.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// GetECRStatus is called before each get_ECRMode, so the mode reflects the clock and state at the
// moment of the call.
int shtrihMode(ShtrihEmulator& s)
{
    s.GetECRStatus();
    return s.get_ECRMode();
}

// Type 2 goes through ReturnSale, and any other type through Sale. A card payment puts the price
// in Summ4, a cash payment in Summ1.
void shtrihSale(ShtrihEmulator& s, int type, double price, bool card)
{
    s.put_CheckType(type);
    ASSERT_EQ(s.OpenCheck(), 0);
    s.put_Quantity(1);
    s.put_Price(price);
    s.put_StringForPrinting(QStringLiteral("Услуга"));
    ASSERT_EQ(type == 2 ? s.ReturnSale() : s.Sale(), 0);
    s.put_Summ1(card ? 0 : price);
    s.put_Summ2(0);
    s.put_Summ3(0);
    s.put_Summ4(card ? price : 0);
    s.put_DiscountOnCheck(0);
    ASSERT_EQ(s.CloseCheck(), 0);
}
} // namespace

TEST(FaultLine, ParsesTheSettingsLines)
{
    struct Case {
        QString line;
        bool valid;
        EmulatorFault::Kind kind;
        int code;
        int times;
    };
    // With no count suffix, times is -1. "once" gives 1 and "x3" gives 3, while "twice" is
    // rejected. "busy" requires a millisecond figure and defaults the code to 80. "dead",
    // "dead_before" and "kill" fire once.
    const QList<Case> cases = {
        {QStringLiteral("OpenCheck 80"), true, EmulatorFault::Code, 80, -1},
        {QStringLiteral("Sale 1 once"), true, EmulatorFault::Code, 1, 1},
        {QStringLiteral("PrintString -1 x3"), true, EmulatorFault::Code, -1, 3},
        {QStringLiteral("OpenCheck busy 30000"), true, EmulatorFault::Busy, 80, -1},
        {QStringLiteral("PrintFiscalReceipt notape"), true, EmulatorFault::NoTape, 64609, -1},
        {QStringLiteral("Connect throw Порт занят"), true, EmulatorFault::Throw, 0, -1},
        {QStringLiteral("OpenCheck"), false, EmulatorFault::Code, 0, 0},
        {QStringLiteral("OpenCheck eighty"), false, EmulatorFault::Code, 0, 0},
        {QStringLiteral("OpenCheck busy"), false, EmulatorFault::Code, 0, 0},
        {QStringLiteral("Sale 1 twice"), false, EmulatorFault::Code, 0, 0},
        {QStringLiteral("CloseCheck dead"), true, EmulatorFault::Dead, 0, 1},
        {QStringLiteral("CloseCheck dead_before"), true, EmulatorFault::DeadBefore, 0, 1},
        {QStringLiteral("PrintReportWithCleaning answers -1"), true, EmulatorFault::Answers, -1, -1},
        {QStringLiteral("CloseCheck kill #2"), true, EmulatorFault::Kill, 0, 1},
        {QStringLiteral("CloseCheck kill #0"), false, EmulatorFault::Code, 0, 0},
    };
    for (const Case& c : cases) {
        const auto f = EmulatorFault::parse(c.line);
        ASSERT_EQ(f.has_value(), c.valid) << c.line.toStdString();
        if (!f)
            continue;
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_EQ(f->code, c.code);
        EXPECT_EQ(f->times, c.times);
    }
    EXPECT_EQ(EmulatorFault::parse(QStringLiteral("Connect throw Порт занят"))->message, QStringLiteral("Порт занят"));
    EXPECT_EQ(EmulatorFault::parse(QStringLiteral("OpenCheck busy 30000"))->ms, 30000);
    // "#N" names the Nth occurrence, so skip is N-1 (here 1), and "#0" is rejected.
    EXPECT_EQ(EmulatorFault::parse(QStringLiteral("CloseCheck kill #2"))->skip, 1);
}

// A state the disk cannot take keeps the old file and fails the call; a state file that cannot be read is
// refused (the register answers nothing) instead of being taken for a new register with no shift and no money.
TEST(EmulatorState, FullDiskKeepsTheOldStateAndAnUnreadableOneIsRefused)
{
    for (int driver : {0, 5, 6}) {
        SCOPED_TRACE(driver);
        FiscalBench b(driver);
        ReceiptData r;
        r.text = QStringLiteral("Оплата");
        r.amount = QStringLiteral("100.00");
        ASSERT_TRUE(b.printer->print(r).registered());
        // The state file is compared byte for byte after the write that runs out of space.
        const QString file = b.core()->stateFile();
        const auto read = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        const QByteArray before = read();
        ASSERT_FALSE(before.isEmpty());
        {
            // a disk that takes no more than a few bytes per file
            std::signal(SIGXFSZ, SIG_IGN);
            // The old limit is saved so it can be restored right after the single print. SIGXFSZ
            // is ignored so that a write over the limit fails with an error instead of stopping
            // the test process.
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit tiny = old;
            // A 16-byte limit on any file this process writes is smaller than the saved state,
            // which the test checked is not empty.
            tiny.rlim_cur = 16;
            setrlimit(RLIMIT_FSIZE, &tiny);
            const PrintOutcome o = b.printer->print(r);
            setrlimit(RLIMIT_FSIZE, &old);
            // With the state file unwritable, the outcome must be either not registered or not
            // complete.
            EXPECT_FALSE(o.registered() && o.complete);
        }
        EXPECT_EQ(read(), before);

        // the state file emptied (as by a disk that failed mid-write): the next start refuses it
        QFile(file).resize(0);
        // Releases the driver and builds a new one over the same folder, as a restart of the
        // program would. The emulator pointers are then taken again from the new printer.
        b.session.release_driver();
        b.printer = b.session.printer();
        b.prim = dynamic_cast<PrimEmulator*>(b.printer->prim());
        b.atol = dynamic_cast<AtolEmulator*>(b.printer->atol());
        b.shtrih = dynamic_cast<ShtrihEmulator*>(b.printer->shtrih());
        // An empty state file makes connection fail, and the receipt number reads -1. The file is
        // left at size 0 instead of being rewritten as a new register.
        EXPECT_NE(b.printer->fr_connect(), 0);
        EXPECT_EQ(b.printer->receipt_number(), -1);
        EXPECT_FALSE(b.printer->print(r).registered());
        EXPECT_EQ(QFileInfo(file).size(), 0);
    }
}

TEST(ShtrihEmulator, ModesFollowTheShiftAndTheReceipt)
{
    QTemporaryDir dir;
    // With printing_ms=400, each report keeps the register in its printing mode for 400 ms of
    // clock time. The register is on port 3.
    writeSettings(dir, QStringLiteral("[shtrih]\nprinting_ms=400\nport=3\n"));
    ManualClock clock(kStart);
    ShtrihEmulator s(dir.path(), clock);
    s.put_ComNumber(1);
    EXPECT_EQ(s.Connect(), shtrih_codes::NoLink); // the register is on port 3
    s.put_ComNumber(3);
    ASSERT_EQ(s.Connect(), 0);
    // The test expects mode 4 before any shift, 14 while the shift report prints, 2 once the shift
    // is open and 8 while a receipt is open.
    EXPECT_EQ(shtrihMode(s), 4);
    ASSERT_EQ(s.OpenSession(), 0);
    EXPECT_EQ(shtrihMode(s), 14); // printing the shift report
    clock.advance(400);
    EXPECT_EQ(shtrihMode(s), 2);
    EXPECT_EQ(s.OpenSession(), shtrih_codes::ShiftOpen);
    s.put_CheckType(0);
    ASSERT_EQ(s.OpenCheck(), 0);
    EXPECT_EQ(shtrihMode(s), 8);
    EXPECT_EQ(s.OpenCheck(), shtrih_codes::ReceiptOpen);

    // the next run finds the open receipt and the shift as they were
    ShtrihEmulator again(dir.path(), clock);
    // The second emulator reads the same folder, so it starts with the receipt left open by the
    // first one.
    again.put_ComNumber(3);
    again.Connect();
    EXPECT_TRUE(again.receiptOpen());
    EXPECT_EQ(shtrihMode(again), 8);
    again.put_Quantity(1);
    again.put_Price(10);
    again.Sale();
    again.put_Summ1(10);
    ASSERT_EQ(again.CloseCheck(), 0);
    // 25 hours later the shift is over 24 hours old: the mode reads 3 and OpenCheck is refused
    // until the Z report.
    clock.advance(25LL * 3600 * 1000);
    EXPECT_EQ(shtrihMode(again), 3);
    again.put_CheckType(0);
    EXPECT_EQ(again.OpenCheck(), shtrih_codes::ShiftOver24h);
    ASSERT_EQ(again.PrintReportWithCleaning(), 0);
    clock.advance(400);
    EXPECT_EQ(shtrihMode(again), 4);
    // a fault replaces the mode read
    again.core().addFault(EmulatorFault::code_on(QStringLiteral("ECRMode"), 14, 2));
    // The fault takes the place of the first two mode reads only; the third one reads the real
    // mode, 4, again.
    EXPECT_EQ(shtrihMode(again), 14);
    EXPECT_EQ(shtrihMode(again), 14);
    EXPECT_EQ(shtrihMode(again), 4);
}

TEST(ShtrihEmulator, RegistersAndFiscalStorage)
{
    QTemporaryDir dir;
    ManualClock clock(kStart);
    ShtrihEmulator s(dir.path(), clock);
    s.Connect();
    shtrihSale(s, 0, 120.00, false);
    shtrihSale(s, 0, 30.50, true);
    shtrihSale(s, 2, 20.00, false);
    shtrihSale(s, 2, 5.00, true);
    auto cashReg = [&](int n) {
        s.put_RegisterNumber(n);
        EXPECT_EQ(s.GetCashReg(), 0);
        return s.get_ContentsOfCashRegister();
    };
    // Cash sale 120.00 goes to register 193, card sale 30.50 to 205, cash return 20.00 to 195 and
    // card return 5.00 to 207. Register 241 holds 120.00 − 20.00 = 100.00, so card amounts do not
    // count toward it.
    EXPECT_DOUBLE_EQ(cashReg(193), 120.00);
    EXPECT_DOUBLE_EQ(cashReg(205), 30.50);
    EXPECT_DOUBLE_EQ(cashReg(195), 20.00);
    EXPECT_DOUBLE_EQ(cashReg(207), 5.00);
    EXPECT_DOUBLE_EQ(cashReg(241), 100.00);
    s.put_RegisterNumber(148);
    s.GetOperationReg();
    // The test expects 4 here, after four receipts.
    EXPECT_EQ(s.get_ContentsOfOperationRegister(), 4);

    s.put_Summ1(150);
    // A payout of 150 is more than the 100.00 in register 241, so it is refused. The payout of 60
    // then leaves 40.00.
    EXPECT_EQ(s.CashOutcome(), shtrih_codes::NotEnoughCash);
    s.put_Summ1(60);
    EXPECT_EQ(s.CashOutcome(), 0);
    EXPECT_DOUBLE_EQ(cashReg(241), 40.00);

    // opening the shift and the four receipts are documents the operator has not confirmed yet
    EXPECT_EQ(s.FNGetUnconfirmedDocCount(), 0);
    EXPECT_EQ(s.get_DocumentCount(), 5);
    ASSERT_EQ(s.FNBeginCorrectionReceipt(), 0);
    s.put_Summ1(10);
    s.put_CheckType(0);
    ASSERT_EQ(s.FNBuildCorrectionReceipt(), 0);
    // The correction receipt takes receipt number 5 and document number 6, and the report after it
    // takes document 7.
    EXPECT_EQ(s.get_ReceiptNumber(), 5);
    EXPECT_EQ(s.get_DocumentNumber(), 6);
    EXPECT_EQ(s.get_FiscalSign().size(), 10);
    ASSERT_EQ(s.FNBeginCalculationStateReport(), 0);
    ASSERT_EQ(s.FNBuildCalculationStateReport(), 0);
    EXPECT_EQ(s.get_DocumentNumber(), 7);
    EXPECT_EQ(s.get_DocumentCount(), 6);
    EXPECT_EQ(s.get_Date(), kStart.date());

    // the tape and the journal are files a person can read
    const QString tape = readFile(s.core().tapeFile());
    EXPECT_TRUE(tape.contains(QStringLiteral("КАССОВЫЙ ЧЕК КОРРЕКЦИИ №5")));
    EXPECT_TRUE(tape.contains(QStringLiteral("ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ")));
    // Journal lines carry the clock time to the millisecond, followed by the call and its result.
    EXPECT_TRUE(readFile(s.core().journalFile()).contains(QStringLiteral("2024-03-15 10:00:00.000 CashOutcome() = 70")));
    // the Z report empties the shift registers, the cash stays in the drawer
    ASSERT_EQ(s.PrintReportWithCleaning(), 0);
    // The Z report keeps register 241 at 40.00, while the next sale starts register 193 again from
    // 1.00.
    EXPECT_DOUBLE_EQ(cashReg(241), 40.00);
    shtrihSale(s, 0, 1.00, false);
    EXPECT_DOUBLE_EQ(cashReg(193), 1.00);
}

TEST(AtolEmulator, ModesSessionAndRegisters)
{
    QTemporaryDir dir;
    ManualClock clock(kStart);
    AtolEmulator a(dir.path(), clock);
    // The device answers NoLink until DeviceEnabled is set.
    EXPECT_EQ(a.GetStatus(), atol_codes::NoLink);
    a.put_DeviceEnabled(true);
    EXPECT_EQ(a.GetStatus(), 0);
    EXPECT_FALSE(a.get_SessionOpened());
    a.put_CheckType(1);
    // OpenCheck is refused until mode 1 is set with SetMode.
    EXPECT_EQ(a.OpenCheck(), atol_codes::WrongMode);
    a.put_Mode(1);
    ASSERT_EQ(a.SetMode(), 0);
    ASSERT_EQ(a.OpenSession(), 0);
    EXPECT_TRUE(a.get_SessionOpened());
    auto receipt = [&](int type, double price, int close) {
        a.put_CheckType(type);
        ASSERT_EQ(a.OpenCheck(), 0);
        a.put_Name(QStringLiteral("Услуга"));
        a.put_Quantity(1);
        a.put_Price(price);
        ASSERT_EQ(type == 2 ? a.Return() : a.Registration(), 0);
        a.put_TypeClose(close);
        ASSERT_EQ(a.CloseCheck(), 0);
    };
    receipt(1, 100, 0);
    receipt(1, 50, 3);
    receipt(2, 30, 0);
    auto reg = [&](int n, int type) {
        a.put_RegisterNumber(n);
        a.put_CheckType(type);
        a.put_TypeClose(0);
        a.put_OperationType(0);
        EXPECT_EQ(a.GetRegister(), 0);
        return a.get_Summ();
    };
    // Register 12 with TypeClose 0 counts only the cash sale (100), leaving out the card sale of
    // 50. Register 10 holds 100 − 30 = 70.
    EXPECT_DOUBLE_EQ(reg(12, 1), 100);
    EXPECT_DOUBLE_EQ(reg(12, 2), 30);
    EXPECT_DOUBLE_EQ(reg(10, 1), 70);
    a.put_Summ(70.01);
    // 70.01 is above the 70 in the drawer, so the payout is refused. The payout of 20 then leaves
    // 50.
    EXPECT_EQ(a.CashOutcome(), atol_codes::NotEnoughCash);
    a.put_Summ(20);
    EXPECT_EQ(a.CashOutcome(), 0);
    EXPECT_DOUBLE_EQ(reg(10, 1), 50);

    // X report in mode 2, Z report in mode 3 closes the shift
    a.put_Mode(2);
    a.SetMode();
    a.put_ReportType(1);
    // Mode 2 accepts report type 2 but refuses type 1, while report type 1 in mode 3 closes the
    // shift.
    EXPECT_EQ(a.Report(), atol_codes::WrongMode);
    a.put_ReportType(2);
    EXPECT_EQ(a.Report(), 0);
    a.put_Mode(3);
    a.SetMode();
    a.put_ReportType(1);
    EXPECT_EQ(a.Report(), 0);
    EXPECT_FALSE(a.get_SessionOpened());
    EXPECT_TRUE(a.core().tape().contains(QStringLiteral("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")));

    // a shift older than 24 hours takes no receipt
    AtolEmulator later(dir.path(), clock);
    later.put_DeviceEnabled(true);
    // Moves the shift's start back 25 hours, so OpenCheck is refused with ShiftOver24h.
    later.setShift(true, kStart.addSecs(-25 * 3600));
    later.put_Mode(1);
    later.SetMode();
    later.put_CheckType(1);
    EXPECT_EQ(later.OpenCheck(), atol_codes::ShiftOver24h);
}

TEST(PrimEmulator, PortShiftStateAndMoneyFields)
{
    QTemporaryDir dir;
    // The register sits on COM3 among the ports COM1 and COM3. The fault line makes XReport throw,
    // which the check at the end of this part relies on.
    writeSettings(dir, QStringLiteral("[prim]\nport=COM3\nports=COM1,COM3\nfault=XReport throw Библиотека не загружена\n"));
    ManualClock clock(kStart);
    PrimEmulator p(dir.path(), clock);
    // Port names match regardless of case.
    EXPECT_TRUE(p.portExists(QStringLiteral("com3")));
    EXPECT_FALSE(p.portExists(QStringLiteral("COM2")));
    // COM1 exists but the register is not on it, so opening and StartSeans both give NoAnswer.
    EXPECT_EQ(p.OpenDLLPlus(QStringLiteral("Иванова"), QString(), QStringLiteral("COM1"), QStringLiteral("9600"), 0),
              prim_codes::NoAnswer);
    EXPECT_EQ(p.StartSeans(), prim_codes::NoAnswer);
    ASSERT_EQ(p.OpenDLLPlus(QStringLiteral("Иванова"), QString(), QStringLiteral("COM3"), QStringLiteral("9600"), 0), 0);
    EXPECT_EQ(p.StartSeans(), 0);
    int state = -1, number = -1;
    p.GetShiftState(state, number);
    // The shift state reads 0 before any shift and 2 once a shift is open, with shift number 1.
    EXPECT_EQ(state, 0);
    ASSERT_EQ(p.ShiftOpen(QString()), 0);
    EXPECT_EQ(p.ShiftOpen(QString()), prim_codes::ShiftOpen);
    p.GetShiftState(state, number);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(number, 1);
    auto doc = [&](int type, qint64 kop, bool print) {
        ASSERT_EQ(p.OpenFiscalDoc(type, 0, 0, 1, 1, 1, 32, 3, 24, kop), 0);
        p.AddPosField({9, 8, 1, 8, 1, 1, 7, 1, 1, 7, 12, 1, 1, 5, 1, 8, 13, 1, 6, 12, 1});
        if (print) {
            ASSERT_EQ(p.PrintFiscalReceipt(), 0);
        }
    };
    doc(0, 12000, true);
    doc(2, 2000, true);
    doc(0, 500, false); // abandoned: the next document cancels it
    doc(0, 100, true);
    ASSERT_EQ(p.GetMony(), 0);
    // Field 5 holds the two printed sales, 12000 + 100 = 12100, leaving out the abandoned 500.
    // Field 6 holds the return of 2000.
    EXPECT_EQ(p.GetFldInt(5), 12100);
    EXPECT_EQ(p.GetFldInt(6), 2000);
    EXPECT_EQ(p.GetFldInt(7), 500);
    EXPECT_THROW(p.XReport(), DriverError);

    // the next day: the shift is from an earlier day, then older than 24 hours
    clock.set(QDateTime(kStart.date().addDays(1), QTime(9, 0)));
    // The next day at 9:00, StartSeans reports ShiftOld and the state is still 2. At 11:00 the
    // shift is 25 hours old, so the state reads 1 and OpenFiscalDoc is refused.
    PrimEmulator next(dir.path(), clock);
    next.OpenDLLPlus(QStringLiteral("Иванова"), QString(), QStringLiteral("COM3"), QStringLiteral("9600"), 0);
    EXPECT_EQ(next.StartSeans(), prim_codes::ShiftOld);
    next.GetShiftState(state, number);
    EXPECT_EQ(state, 2);
    clock.advance(2 * 3600 * 1000);
    next.GetShiftState(state, number);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(next.OpenFiscalDoc(0, 0, 0, 1, 1, 1, 32, 3, 24, 100), prim_codes::ShiftOver24h);
    ASSERT_EQ(next.ShiftClose(), 0);
    next.GetMony();
    EXPECT_EQ(next.GetFldInt(5), 12100); // the closed shift's totals until the next opens
    next.GetShiftState(state, number);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(next.core().tape().contains(QStringLiteral("Z-ОТЧЕТ (ЗАКРЫТИЕ СМЕНЫ)")));
}

// The register's last fiscal receipt as the drivers' layer reads it: the Prim library names its type, total and
// time (a return after a sale, the day kept across a restart); the ATOL and Shtrih drivers its number; a
// register that has printed nothing names number 0 and nothing else.
TEST(LastDocument, EachRegisterTellsWhatItsDriverGives)
{
    for (int driver : {0, 6, 5}) {
        SCOPED_TRACE(driver);
        FiscalBench b(driver);
        // A register that has printed nothing reports number 0, type -1 and no total.
        LastDocument none = b.printer->last_document();
        EXPECT_EQ(none.number, 0);
        EXPECT_EQ(none.type, -1);
        EXPECT_FALSE(none.total.has_value());
        ReceiptData r;
        r.text = QStringLiteral("Оплата");
        r.amount = QStringLiteral("100.00");
        r.commission = QStringLiteral("2.00");
        ASSERT_TRUE(b.printer->print(r).registered());
        b.clock.advance(65 * 60 * 1000); // 11:05
        r.doc_type = 2;
        ASSERT_TRUE(b.printer->print(r).registered());
        // The restart with a new driver over the same memory shows that the last document is read
        // from the device, not from the old driver.
        b.session.release_driver();
        b.printer = b.session.printer();
        b.state.fr_connected = b.printer->fr_connect() == 0;
        const LastDocument last = b.printer->last_document();
        EXPECT_EQ(last.number, 2);
        const QDate day(2024, 3, 15);
        // Prim gives the type, the total 100 + 2 commission = 102,00, and the time. When the day
        // asked about is not the receipt's day, the date is added as well.
        EXPECT_EQ(last.text(day), driver == 0 ? QStringLiteral("№2, возврат 102,00, 11:05") : QStringLiteral("№2"));
        if (driver == 0) {
            EXPECT_EQ(last.text(day.addDays(1)), QStringLiteral("№2, возврат 102,00, 15.03.2024 11:05"));
        }
    }
}

// The shift totals each register's driver gives, from the emulator's own memory: a cash sale, a card sale,
// a cash return and a payout; what a driver does not give stays empty. A driver that stops answering gives
// none, and says why.
TEST(ShiftTotals, EachRegisterGivesWhatItsDriverCounts)
{
    struct Case {
        int driver;
        std::optional<Money> sales, sales_card, returns, returns_card, payouts, cash;
    };
    // Wraps a whole-rouble amount as an expected total that is present.
    const auto m = [](qint64 roubles) { return std::optional<Money>(Money::fromRoubles(roubles)); };
    const Case cases[] = {
        {0, m(150), std::nullopt, m(30), std::nullopt, std::nullopt, std::nullopt}, // Prim: no card, no payout
        {6, m(150), m(50), m(30), m(0), std::nullopt, m(50)},                      // ATOL: the drawer, no payouts
        {5, m(150), m(50), m(30), m(0), m(20), m(50)},                             // Shtrih: 241 and 243 too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        FiscalBench b(c.driver);
        ReceiptData r;
        r.text = QStringLiteral("Оплата");
        r.amount = QStringLiteral("100.00");
        // The commission is zero, so every total is simply the sum of the amounts printed.
        r.commission = QStringLiteral("0");
        ASSERT_TRUE(b.printer->print(r).registered());
        r.amount = QStringLiteral("50.00");
        r.card = true;
        ASSERT_TRUE(b.printer->print(r).registered());
        r.amount = QStringLiteral("30.00");
        r.card = false;
        r.doc_type = 2;
        ASSERT_TRUE(b.printer->print(r).registered());
        // Only Shtrih and ATOL get a payout of 20. ATOL needs mode 1 first. Cash then reads 100 −
        // 30 − 20 = 50, since the card sale of 50 is not counted in cash.
        if (b.shtrih) {
            b.shtrih->put_Summ1(20.0);
            ASSERT_EQ(b.shtrih->CashOutcome(), 0);
        } else if (b.atol) {
            b.atol->put_Mode(1);
            b.atol->SetMode();
            b.atol->put_Summ(20.0);
            ASSERT_EQ(b.atol->CashOutcome(), 0);
        }
        const std::optional<RegisterTotals> t = b.printer->shift_totals();
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->sales, c.sales);
        EXPECT_EQ(t->sales_card, c.sales_card);
        EXPECT_EQ(t->returns, c.returns);
        EXPECT_EQ(t->returns_card, c.returns_card);
        EXPECT_EQ(t->payouts, c.payouts);
        EXPECT_EQ(t->cash, c.cash);
        // The driver call that the totals depend on: GetMony for driver 0, GetRegister for 6,
        // GetCashReg for 5.
        const QString call = c.driver == 0 ? QStringLiteral("GetMony") : c.driver == 6 ? QStringLiteral("GetRegister")
                                                                                     : QStringLiteral("GetCashReg");
        // With that call returning code 1, no totals come back, and the reason names the call and
        // ends with the code.
        b.core()->addFault(EmulatorFault::code_on(call, 1));
        QString why;
        EXPECT_FALSE(b.printer->shift_totals(&why).has_value());
        EXPECT_TRUE(why.startsWith(call) && why.endsWith(QStringLiteral("код 1"))) << why.toStdString();
    }
}
