/*
 * Drives the pinpad test window through its widgets, found by object name, on top of a CardBench.
 * Clicking a button makes the window call PinpadTest, which works through the bench's pinpad
 * operations; the tests then check what the emulator received, the memo text, the CARD_OPS
 * journal, ACQUIRING and the log.
 */
#include "test_doubles.h"
#include "card/pinpad_test_window.h"
#include "card_fixture.h"
#include "util/user_dialogs.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace kvp::util;

using namespace kvp::card;

namespace {
struct WindowBench : CardBench {
    // The base is built first; dialogs is declared before logic and window, so it exists when the
    // window is given it, and logic exists before the window that takes it.
    WindowBench() : logic(*ops, *db, log), window(logic, dialogs) {}
    template <typename T = QLineEdit>
    T* w(const char* name)
    {
        T* c = window.findChild<T*>(QString::fromLatin1(name));
        // A missing widget is reported by its name, and null is still returned.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void click(const char* name) { QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton); }
    QString memo() { return w<QPlainTextEdit>("textout")->toPlainText(); }

    ScriptedDialogs dialogs;
    PinpadTest logic;
    PinpadTestWindow window;
};
} // namespace

TEST(PinpadTestWindow, PayFillsAuthCodeAndRrnSoCancelAndConfirmFollow)
{
    WindowBench b;
    b.window.show();
    EXPECT_EQ(b.window.windowTitle(), QStringLiteral("Тест пинпада"));
    // The amount field starts at 1; its text is sent unchanged as Amount, so 15000 goes out as
    // 15000 and the journal later shows 150.00.
    EXPECT_EQ(b.w("amount")->text(), QStringLiteral("1"));
    b.w("amount")->setText(QStringLiteral("15000"));
    b.click("payBtn");
    EXPECT_EQ(b.factory->lastSent().value(QStringLiteral("Amount")), QStringLiteral("15000"));
    const QString rrn = b.w("RRN_")->text(), auth = b.w("authcode_")->text();
    ASSERT_EQ(rrn.size(), 12);
    ASSERT_EQ(auth.size(), 6);
    const QStringList memo = b.memo().split(QLatin1Char('\n'));
    EXPECT_TRUE(memo.contains(QStringLiteral("AmountOut:15000")));
    EXPECT_TRUE(memo.contains(QStringLiteral("RRN:") + rrn));
    EXPECT_TRUE(memo.contains(QStringLiteral("AuthCode:") + auth));
    EXPECT_EQ(memo.last(), QStringLiteral("ClientExpiryDate:12/27"));
    EXPECT_TRUE(memo.first().contains(QStringLiteral("ДЕМОБАНК")));
    // Pay alone writes no ACQUIRING row; payStoreBtn does, as the next test shows.
    EXPECT_EQ(b.count(QStringLiteral("ACQUIRING")), 0); // nothing stored

    // Confirm and cancel read their own amount fields, and cancel sends the RRN that the payment
    // left in RRN_.
    b.w("amount3")->setText(QStringLiteral("15000"));
    b.click("confirmBtn");
    EXPECT_EQ(b.factory->journal().filter(QStringLiteral("NFun(6001) = 0")).size(), 1);
    EXPECT_TRUE(b.memo().contains(QStringLiteral("ПОДТВЕРЖДЕНИЕ")));

    b.w("amount2")->setText(QStringLiteral("15000"));
    b.click("cancelBtn");
    EXPECT_EQ(b.factory->lastSent().value(QStringLiteral("RRN")), rrn);
    EXPECT_TRUE(b.memo().contains(QStringLiteral("ОТМЕНА")));
    EXPECT_TRUE(b.memo().contains(QStringLiteral("AmountOut:15000")));
    // both moved money: journaled like every card operation; the purchase, with no payment, is settled at once
    EXPECT_EQ(b.value(QStringLiteral("SELECT LIST(KIND || ' ' || STATE || ' ' || AMOUNT, ';') FROM CARD_OPS")),
              QStringLiteral("purchase settled 150.00;cancel approved 150.00"));
    EXPECT_EQ(b.value(QStringLiteral("SELECT RRN FROM CARD_OPS WHERE KIND='purchase'")), rrn);
    EXPECT_TRUE(b.journal->unrecordedPurchases().isEmpty());
    // "Отменить" without an RRN asks the terminal nothing
    b.w("RRN_")->setText(QString());
    b.factory->clearJournal();
    b.click("cancelBtn");
    EXPECT_TRUE(b.factory->journal().filter(QStringLiteral("NFun")).isEmpty());

    // a failure leaves the memo as it was
    const QString before = b.memo();
    b.factory->addFault(EmulatorFault::code_on(QStringLiteral("NFun(6000)"), 4321, 1));
    b.click("zReportBtn");
    EXPECT_EQ(b.memo(), before);
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("Возникла ошибка 4321")));
    // After the failed Z report the X report succeeds and brings the control tape into the memo.
    b.click("xReportBtn");
    EXPECT_TRUE(b.memo().contains(QStringLiteral("КОНТРОЛЬНАЯ ЛЕНТА")));
    // the memo's content is written to the log (one line)
    EXPECT_TRUE(b.logLines().contains(QString(b.memo()).replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

TEST(PinpadTestWindow, PayAndStoreAndBadAmounts)
{
    WindowBench b;
    b.w("amount")->setText(QStringLiteral("250"));
    // Pay and store writes the row and reports its id in one message; 250 in the field is stored
    // as AMOUNT 250.
    b.click("payStoreBtn");
    ASSERT_EQ(b.dialogs.messages.size(), 1);
    const QString id = b.value(QStringLiteral("SELECT MAX(ID) FROM ACQUIRING"));
    EXPECT_EQ(b.dialogs.messages[0], QStringLiteral("id информации об оплате ") + id);
    EXPECT_EQ(b.value(QStringLiteral("SELECT AMOUNT FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), id}}), QStringLiteral("250"));

    b.dialogs.clear();
    const int calls = b.factory->calls().size();
    // A comma, empty text, a negative number and letters: each gets one message and no emulator
    // call, as the unchanged call count shows.
    for (const char* bad : {"12,5", "", "-3", "abc"}) {
        b.w("amount")->setText(QString::fromLatin1(bad));
        b.click("payBtn");
    }
    EXPECT_EQ(b.dialogs.messages.size(), 4);
    EXPECT_EQ(b.factory->calls().size(), calls);
}
