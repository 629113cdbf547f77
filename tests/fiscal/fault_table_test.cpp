// A fault at every driver call of a sale and of a return on every fiscal register, then the path a reprint
// takes: print again only what the device did not register, after asking the device when the first
// outcome was unknown. The emulator's fiscal memory must hold the receipt exactly once, and no receipt may
// be left open.
#include "fiscal_fixture.h"
#include <QMap>
#include <gtest/gtest.h>
#include <iostream>

namespace {

ReceiptData receipt(int doc_type, bool receipt_mode)
{
    ReceiptData r;
    r.text = QStringLiteral("Оплата услуг");
    r.amount = QStringLiteral("100.00");
    r.commission = QStringLiteral("2.00");
    r.uid = QStringLiteral("777");
    r.doc_type = doc_type;
    r.receipt_mode = receipt_mode;
    return r;
}

// How many times the receipt's total stands in the device's fiscal memory.
int registered(FiscalBench& b, int doc_type)
{
    const qint64 total = 10200;
    qint64 sum = 0;
    if (b.prim)
        sum = b.prim->field(doc_type == 2 ? 6 : 5);
    else if (b.atol)
        sum = b.atol->total(doc_type == 2 ? 2 : 1);
    else if (b.shtrih)
        sum = doc_type == 2 ? b.shtrih->cashRegister(195) + b.shtrih->cashRegister(207)
                            : b.shtrih->cashRegister(193) + b.shtrih->cashRegister(205);
    return static_cast<int>(sum / total);
}

bool receiptOpen(FiscalBench& b)
{
    if (b.prim)
        return b.prim->documentOpen();
    if (b.atol)
        return b.atol->receiptOpen();
    return b.shtrih && b.shtrih->receiptOpen();
}

int refusal(int driver) { return driver == 0 ? prim_codes::WrongState : driver == 6 ? atol_codes::WrongMode : shtrih_codes::WrongMode; }

struct Figures {
    int runs = 0, doubled = 0, lost = 0, stuck = 0, misreported = 0;
};

} // namespace

TEST(FaultTable, EveryCallOfASaleAndAReturnOnEveryFiscalRegister)
{
    struct Variant {
        int driver, doc_type;
        bool receipt_mode;
    };
    const QList<Variant> variants = {{0, 0, true},  {0, 2, true}, {0, 0, false}, {6, 0, true},  {6, 2, true},
                                     {5, 0, true},  {5, 2, true}, {5, 0, false}, {5, 2, false}};
    Figures all;
    for (const Variant& v : variants) {
        // the calls of a clean run, each named by its method and occurrence
        QList<QPair<QString, int>> calls;
        {
            FiscalBench clean(v.driver);
            clean.printer->print(receipt(v.doc_type, v.receipt_mode));
            QMap<QString, int> seen;
            for (const QString& c : clean.calls())
                calls.append({c, seen[c]++});
        }
        for (const auto& [call, occurrence] : calls) {
            for (int kind = 0; kind < 5; ++kind) {
                const std::string where = QStringLiteral("driver %1 doc %2 %3, %4 #%5 %6")
                                              .arg(v.driver)
                                              .arg(v.doc_type)
                                              .arg(v.receipt_mode ? QStringLiteral("tape") : QStringLiteral("slip"), call)
                                              .arg(occurrence + 1)
                                              .arg(kind == 0   ? QStringLiteral("refused")
                                                   : kind == 1 ? QStringLiteral("raised")
                                                   : kind == 2 ? QStringLiteral("answer lost")
                                                   : kind == 3 ? QStringLiteral("dead after acting")
                                                               : QStringLiteral("dead before acting"))
                                              .toStdString();
                SCOPED_TRACE(where);
                FiscalBench b(v.driver);
                const ReceiptData r = receipt(v.doc_type, v.receipt_mode);
                EmulatorFault f = kind == 0 ? EmulatorFault::code_on(call, refusal(v.driver), 1)
                                  : kind == 1 ? EmulatorFault::raise(call, QStringLiteral("сбой драйвера"), 1)
                                  : kind == 2 ? EmulatorFault::lost(call, 1)
                                              : EmulatorFault::dead(call, kind == 4);
                f.skip = occurrence;
                b.core()->addFault(f);
                const int before = b.printer->receipt_number();
                const PrintOutcome first = b.printer->print(r);
                b.core()->clearFaults();
                if (b.core()->isDead()) {
                    // the register answers again only after the next start: a new driver over its memory
                    b.session.release_driver();
                    b.printer = b.session.printer();
                    b.prim = dynamic_cast<PrimEmulator*>(b.printer->prim());
                    b.atol = dynamic_cast<AtolEmulator*>(b.printer->atol());
                    b.shtrih = dynamic_cast<ShtrihEmulator*>(b.printer->shtrih());
                }
                ++all.runs;
                // the outcome tells the truth about the fiscal memory
                const int after_first = registered(b, v.doc_type);
                bool truthful = true;
                if (first.state == PrintOutcome::State::Registered)
                    truthful = after_first == 1;
                else if (first.state == PrintOutcome::State::NotRegistered)
                    truthful = after_first == 0;
                if (first.code == 0 && first.error() != 0 && first.state != PrintOutcome::State::Registered)
                    truthful = false;
                if (!truthful)
                    ++all.misreported;
                EXPECT_TRUE(truthful) << "state " << int(first.state) << ", registered " << after_first;

                // the reprint: the register is connected anew, the journal's rule decides
                b.state.fr_connected = b.printer->fr_connect() == 0;
                bool again = first.state == PrintOutcome::State::NotRegistered;
                if (first.state == PrintOutcome::State::Unknown)
                    again = !(b.printer->receipt_number() > before);
                if (again) {
                    EXPECT_TRUE(b.printer->print(r).registered());
                }
                const int count = registered(b, v.doc_type);
                if (count > 1)
                    ++all.doubled;
                if (count < 1)
                    ++all.lost;
                if (receiptOpen(b))
                    ++all.stuck;
                EXPECT_EQ(count, 1);
                EXPECT_FALSE(receiptOpen(b));
            }
        }
    }
    std::cout << "fault table: " << all.runs << " runs, " << all.doubled << " doubled, " << all.lost << " lost, "
              << all.stuck << " stuck, " << all.misreported << " misreported" << std::endl;
    EXPECT_GT(all.runs, 300);
}

TEST(FaultTable, AReceiptLeftOpenByACrashIsCancelledAtConnection)
{
    for (int driver : {0, 5, 6}) {
        SCOPED_TRACE(driver);
        FiscalBench b(driver);
        // the program stopped between opening and closing: the device keeps the receipt open
        const QString close = driver == 0 ? QStringLiteral("PrintFiscalReceipt") : QStringLiteral("CloseCheck");
        b.core()->addFault(EmulatorFault::raise(close, QStringLiteral("сбой"), -1));
        b.core()->addFault(EmulatorFault::raise(driver == 0 ? QStringLiteral("CancelFiscalDoc") : QStringLiteral("CancelCheck"),
                                                QStringLiteral("сбой"), -1));
        b.printer->print(receipt(0, true));
        ASSERT_TRUE(receiptOpen(b));
        // the next run of the program: a new driver over the device's memory finds it open and cancels it;
        // nothing of it is registered
        b.session.release_driver();
        b.printer = b.session.printer();
        b.prim = dynamic_cast<PrimEmulator*>(b.printer->prim());
        b.atol = dynamic_cast<AtolEmulator*>(b.printer->atol());
        b.shtrih = dynamic_cast<ShtrihEmulator*>(b.printer->shtrih());
        EXPECT_TRUE(receiptOpen(b));
        EXPECT_EQ(b.printer->fr_connect(), 0);
        EXPECT_FALSE(receiptOpen(b));
        EXPECT_TRUE(b.logLines().contains(QStringLiteral("Незакрытый чек на ФР отменен.")));
        EXPECT_EQ(registered(b, 0), 0);
        if (driver == 6) {
            EXPECT_EQ(b.calls().last(), QStringLiteral("Resetmode"));
        }
        EXPECT_TRUE(b.printer->print(receipt(0, true)).registered());
        EXPECT_EQ(registered(b, 0), 1);
    }
}
