// The amount window (return and cash deposit) and the change window, offscreen, printing on the
// Shtrih emulator.
#include "../fiscal/fiscal_fixture.h"
#include "fiscal/amount_document.h"
#include "widgets/amount_key_filter.h"
#include "fiscal/amount_window.h"
#include "payment/change_window.h"
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvp::fiscal;
using namespace kvp::widgets;
using namespace kvp::payment;

using Action = AmountKeyFilter::Action;

TEST(AmountKeys, Rules)
{
    // Each case gives the key code, the text the key types, the field's text, and the text left
    // once the selection is removed; decide returns the filter's action.
    struct Case {
        int key;
        QString typed, text, remaining;
        Action action;
    };
    // A second comma is refused only when the remaining text already has one; Backspace on a
    // one-character field sets it to zero; Return and Enter move focus to the confirming button,
    // Escape closes, and keys that type nothing, like Left, pass.
    const QList<Case> cases = {
        {Qt::Key_1, QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("12"), Action::Pass},
        {Qt::Key_Period, QStringLiteral("."), QStringLiteral("12"), QStringLiteral("12"), Action::InsertComma},
        {Qt::Key_Comma, QStringLiteral(","), QStringLiteral("12"), QStringLiteral("12"), Action::InsertComma},
        {Qt::Key_Period, QStringLiteral("."), QStringLiteral("12,5"), QStringLiteral("12,5"), Action::Refuse},
        // the selected "0,00" is replaced: its comma does not count
        {Qt::Key_Period, QStringLiteral("."), QStringLiteral("0,00"), QString(), Action::InsertComma},
        {Qt::Key_A, QStringLiteral("a"), QStringLiteral("12"), QStringLiteral("12"), Action::Refuse},
        {Qt::Key_Minus, QStringLiteral("-"), QStringLiteral("12"), QStringLiteral("12"), Action::Refuse},
        {Qt::Key_V, QStringLiteral("\x16"), QStringLiteral("12"), QStringLiteral("12"), Action::Refuse}, // Ctrl+V
        {Qt::Key_Backspace, QStringLiteral("\b"), QStringLiteral("5"), QStringLiteral("5"), Action::SetZero},
        {Qt::Key_Backspace, QStringLiteral("\b"), QStringLiteral("15"), QStringLiteral("15"), Action::Pass},
        {Qt::Key_Return, QStringLiteral("\r"), QStringLiteral("15"), QStringLiteral("15"), Action::FocusConfirm},
        {Qt::Key_Enter, QStringLiteral("\r"), QStringLiteral("15"), QStringLiteral("15"), Action::FocusConfirm},
        {Qt::Key_Escape, QStringLiteral("\x1b"), QStringLiteral("15"), QStringLiteral("15"), Action::Close},
        {Qt::Key_Left, QString(), QStringLiteral("15"), QStringLiteral("15"), Action::Pass},
    };
    // decide is static, so the rules are checked without a widget.
    for (const Case& c : cases)
        EXPECT_EQ(AmountKeyFilter::decide(c.key, c.typed, c.text, c.remaining), c.action)
            << c.typed.toStdString() << " on " << c.text.toStdString();
}

TEST(AmountWindow, TypingAndConfirming)
{
    // FiscalBench provides the Shtrih emulator, the log and recording dialogs; AmountDocument
    // prints through them and Form20 drives it.
    FiscalBench b(FrShtrihFiscal);
    AmountDocument doc(*b.printer, b.log, b.dialogs);
    Form20 w(doc);
    w.prepare(AmountDocument::Kind::CashIn);
    w.show();
    w.activateWindow();
    // Key events reach the field only in an active window, so the test waits for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Внесение"));
    EXPECT_EQ(w.amount()->text(), QStringLiteral("0,00"));

    // Typed over the selected 0,00, the period is inserted as a comma, so 12.5 shows as 12,5.
    QTest::keyClicks(w.amount(), QStringLiteral("12.5"));
    EXPECT_EQ(w.amount()->text(), QStringLiteral("12,5"));
    // A second separator and a letter are both refused, leaving 12,5.
    QTest::keyClicks(w.amount(), QStringLiteral(".x"));
    EXPECT_EQ(w.amount()->text(), QStringLiteral("12,5"));
    // The first three Backspaces remove 5, the comma and 2; the fourth, on the single 1, sets the
    // field to 0 instead of emptying it.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(w.amount(), Qt::Key_Backspace);
    EXPECT_EQ(w.amount()->text(), QStringLiteral("0"));
    QTest::keyClick(w.amount(), Qt::Key_Return);
    EXPECT_TRUE(w.okButton()->hasFocus());

    // 0 is refused and the window stays
    w.confirm();
    // The refusal appears only through the recording dialogs, and nothing is printed.
    EXPECT_EQ(b.dialogs.messages, QStringList{QStringLiteral("Введите сумму.")});
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(b.tape().isEmpty());

    // setText bypasses the key filter, putting 150 in directly.
    w.amount()->setText(QStringLiteral("150"));
    w.confirm();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    const QString tape = b.tape().join(QLatin1Char('\n'));
    EXPECT_TRUE(tape.contains(QStringLiteral("Внесение: "))) << tape.toStdString();
    EXPECT_TRUE(tape.contains(QStringLiteral("Сумм.плат  150.00"))) << tape.toStdString();
    EXPECT_EQ(b.puts(QStringLiteral("CheckType")).last(), QStringLiteral("0"));
    // 150 reads back from the emulator as 15000, the amount in hundredths.
    EXPECT_EQ(b.shtrih->cashRegister(241), 15000);
}

TEST(AmountWindow, ReturnAndPrintFailure)
{
    // The extra configuration makes the emulator fail OpenCheck with the given code, so the refund
    // receipt cannot be printed.
    FiscalBench b(FrShtrihFiscal, true, QStringLiteral("[shtrih]\nfault=OpenCheck 115\n"));
    AmountDocument doc(*b.printer, b.log, b.dialogs);
    doc.begin(AmountDocument::Kind::Refund);
    Form20 w(doc);
    w.prepare(AmountDocument::Kind::Refund);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Возврат"));
    w.amount()->setText(QStringLiteral("20,00"));
    w.confirm();
    EXPECT_EQ(b.dialogs.messages, QStringList{QStringLiteral("Ошибка печати чека.")});
    EXPECT_FALSE(w.isVisible()); // the window closes in any case
    // CheckType was still set to 2 for the refund, and the log names the refund despite the failed
    // print.
    EXPECT_EQ(b.puts(QStringLiteral("CheckType")).last(), QStringLiteral("2"));
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("Возврат")));
}

TEST(ChangeWindow, ChangeAndCancellation)
{
    // Change is the amount handed over minus the amount due, in comma notation: 200 − 152,25 =
    // 47,75, and 100,5 − 152,25 = −51,75.
    EXPECT_EQ(Form33::change(QStringLiteral("152,25"), QStringLiteral("200")), QStringLiteral("47,75"));
    EXPECT_EQ(Form33::change(QStringLiteral("152,25"), QStringLiteral("100,5")), QStringLiteral("-51,75"));

    Form33 w;
    // The second argument "1" shows the cancel button; with "2", further down, it is hidden.
    w.prepare(QStringLiteral("152,25"), QStringLiteral("1"));
    w.change_cancelled = true; // left over from the last visit
    w.show();
    // show resets change_cancelled, so a value left from the last visit is not read as this one's.
    EXPECT_FALSE(w.change_cancelled);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Расчет сдачи"));
    EXPECT_TRUE(w.cancelButton()->isVisible());
    QTest::keyClicks(w.handed(), QStringLiteral("100"));
    // Recomputed as the keys are typed: 100 − 152,25 = −52,25.
    EXPECT_EQ(w.changeField()->text(), QStringLiteral("-52,25"));
    w.continueButton()->click(); // too little handed over still goes on
    EXPECT_FALSE(w.change_cancelled);
    EXPECT_EQ(w.result(), QDialog::Accepted);

    w.prepare(QStringLiteral("10,00"), QStringLiteral("1"));
    w.show();
    w.cancelButton()->click();
    EXPECT_TRUE(w.change_cancelled);

    w.prepare(QStringLiteral("10,00"), QStringLiteral("1"));
    w.show();
    EXPECT_FALSE(w.change_cancelled);
    // Escape closes the window without counting as a cancellation; only the cancel button sets the
    // flag.
    QTest::keyClick(w.handed(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.change_cancelled);

    w.prepare(QStringLiteral("10,00"), QStringLiteral("2")); // after printing: informs only
    w.show();
    EXPECT_FALSE(w.cancelButton()->isVisible());
}

// "Внесение" and "Расчет сдачи": Enter in the amount moves to the confirming button, drawn as the default,
// and the second Enter confirms.
TEST(AmountWindows, EnterEnterConfirmsOnTheDefaultButton)
{
    FiscalBench b(FrShtrihFiscal);
    AmountDocument doc(*b.printer, b.log, b.dialogs);
    Form20 cashIn(doc);
    cashIn.prepare(AmountDocument::Kind::CashIn);
    Form33 change;
    change.prepare(QStringLiteral("10,00"), QStringLiteral("1"));
    // Both windows go through the same steps; only Form20 prints, since Form33 is built without a
    // document.
    const struct {
        QDialog* window;
        QLineEdit* amount;
        QPushButton* confirm;
    } cases[] = {{&cashIn, cashIn.amount(), cashIn.okButton()}, {&change, change.handed(), change.continueButton()}};
    for (const auto& c : cases) {
        c.window->show();
        c.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
        EXPECT_TRUE(c.confirm->isDefault()) << c.window->windowTitle().toStdString();
        QTest::keyClicks(c.amount, QStringLiteral("15"));
        QTest::keyClick(c.amount, Qt::Key_Return);
        // The first Return moves focus to the default button, and the second presses it.
        ASSERT_TRUE(c.confirm->hasFocus());
        QTest::keyClick(c.confirm, Qt::Key_Return);
        EXPECT_FALSE(c.window->isVisible()) << c.window->windowTitle().toStdString();
        EXPECT_EQ(c.window->result(), QDialog::Accepted);
    }
    // Only the deposit printed: 15 reads back as 1500, in hundredths.
    EXPECT_EQ(b.shtrih->cashRegister(241), 1500);
}
