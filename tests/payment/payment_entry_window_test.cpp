// The payment entry window's controls offscreen over a real visit: the stages change only by the window's
// buttons.
#include "entry_fixture.h"
#include "payment/payment_entry_window.h"
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace entry_test;

TEST(VvodWindow, KeysNeverSwitchTheStage)
{
    Site site;
    Desk d(site.folder(), site.db_path);
    Vvod window(d.entry, d.dialogs, d.ws);
    window.show();
    window.refresh();
    window.findChild<QLineEdit*>(QStringLiteral("ls"))->setText(QStringLiteral("1001001"));
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    // Button1 with an account number moves the window to stage 1, shown on the second tab.
    ASSERT_EQ(window.stage(), 1);
    auto* tabs = window.findChild<QTabWidget*>();
    auto* usl = window.findChild<QListWidget*>(QStringLiteral("usl"));
    usl->setFocus();
    // The usual tab-switching chords go first to the focused service list and then to the tab
    // widget itself; neither may change the stage or the current tab.
    for (QWidget* target : {static_cast<QWidget*>(usl), static_cast<QWidget*>(tabs)}) {
        QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(target, Qt::Key_PageDown, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(window.stage(), 1);
        EXPECT_EQ(tabs->currentIndex(), 1);
    }
    // the window's own button goes back
    window.findChild<QPushButton*>(QStringLiteral("Button3"))->click();
    EXPECT_EQ(window.stage(), 0);
    // Back at stage 0, the chord still changes nothing.
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window.stage(), 0);
}
