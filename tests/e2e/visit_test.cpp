// A visit through the program's own wiring, offscreen, on the emulated Shtrih register: the cashier logs in,
// presses "Ввести платеж", scans the bill's barcode into the empty name field, pays two debts of the client
// and one new service through the payment parameters window, takes cash with change, and the receipts, the
// payments, their receipt rows and the log agree.
#include "test_doubles.h"
#include "app/program.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/shtrih_emulator.h"
#include "payment/form33.h"
#include "payment/payment_entry_commands.h"
#include "payment/payment_window.h"
#include "payment/vvod.h"
#include "shell/main_window.h"
#include "shell/payment_totals.h"
#include "program_fixture.h"
#include "startup/startup.h"
#include "util/codepage.h"
#include "util/log.h"
#include "../payment/entry_fixture.h"
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kvp::app;
using namespace kvp::payment;
using namespace kvp::startup;

namespace {

QPushButton* buttonByText(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Typing Cyrillic letters (QTest's key helpers take Latin ones only).
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

void later(const std::function<void()>& f) { QTimer::singleShot(0, qApp, f); }

int rowOfKey(PaymentEntry& e, const QString& key)
{
    for (int i = 0; i < e.debts.size(); ++i)
        if (e.debts[i].key == key)
            return i;
    return -1;
}

} // namespace

TEST(Visit, BarcodeTwoDebtsANewServiceCashWithChange)
{
    ProgramFolder pf("driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\n");
    ManualClock clock{TestDatabase::now()};
    ScriptedDialogs dialogs;
    Program program{pf.folder, {.dialogs = &dialogs, .clock = &clock,
                                .portExists = [](const QString&, const QString&) { return true; }}};
    loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
    ASSERT_EQ(program.start(), Startup::Outcome::Ready) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    program.state().change = QStringLiteral("1");
    FiscalPrinter* printer = program.registerSession().printer();
    program.registerSession().fr_connect();
    const int before = printer->receipt_number();
    program.registerSession().fr_disconnect();

    // the cashier at the windows, one step per tick
    int phase = 0;
    bool busy = false;
    QStringList seen;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || busy)
            return;
        if (auto* v = qobject_cast<Vvod*>(top)) {
            PaymentEntry& e = v->logic();
            auto* usl = v->findChild<QListWidget*>(QStringLiteral("usl"));
            if (phase == 0 && v->stage() == 0) {
                seen << QStringLiteral("client");
                auto* fio = v->findChild<QLineEdit*>(QStringLiteral("fio"));
                // the suggestions: Down on the last one stays there
                typeText(fio, QStringLiteral("Ива"));
                auto* names = v->findChild<QListWidget*>(QStringLiteral("fio_lb"));
                seen << QString::number(names->count()) + (names->isVisible() ? QStringLiteral("v") : QString());
                QTest::keyClick(fio, Qt::Key_Down);
                QTest::keyClick(fio, Qt::Key_Down);
                seen << QString::number(names->currentRow());
                fio->clear();
                // a barcode scanned into the empty name field searches by itself
                QTest::keyClicks(fio, QStringLiteral("1655000022000123450012345001"));
                QTest::keyClicks(fio, QStringLiteral("25"));
                phase = 1;
                busy = true;
                later([fio, &busy] {
                    QTest::keyClick(fio, Qt::Key_Return);
                    busy = false;
                });
            } else if ((phase == 1 || phase == 2) && v->stage() == 1) {
                seen << QStringLiteral("debt");
                usl->setCurrentRow(rowOfKey(e, phase == 1 ? QStringLiteral("1") : QStringLiteral("2")));
                ++phase;
                later([v] { v->findChild<QPushButton*>(QStringLiteral("add"))->click(); });
            } else if (phase == 3) {
                seen << QStringLiteral("new");
                ++phase;
                later([v] { v->findChild<QPushButton*>(QStringLiteral("addn"))->click(); });
            } else if (phase == 4) {
                seen << QStringLiteral("cash");
                ++phase;
                later([v] { v->findChild<QPushButton*>(QStringLiteral("cashbtn"))->click(); });
            }
        } else if (auto* w = qobject_cast<PaymentWindow*>(top)) {
            seen << QStringLiteral("payment");
            if (seen.count(QStringLiteral("payment")) > 10) { // a store refused again and again: give up
                ADD_FAILURE() << dialogs.asked().join(QLatin1Char('|')).toStdString();
                driver.stop();
                w->reject();
                later([] {
                    if (QWidget* entry = QApplication::activeModalWidget())
                        entry->close();
                });
                return;
            }
            if (w->logic().edit().LS_ID.isEmpty() && w->logic().edit().KOD_SRV.isEmpty())
                w->logic().chooseService(QStringLiteral("120"));
            // a debt is paid as the window offers it (the whole debt), the new service with 150
            if (phase == 4) {
                w->logic().edit().PHONE_NUM = QStringLiteral("89171234567");
                w->logic().editAmount(QStringLiteral("150"));
                w->logic().leaveAmountField();
            }
            w->refresh();
            busy = true;
            later([w, &busy] {
                buttonByText(w, QStringLiteral("OK -->"))->click();
                busy = false;
            });
        } else if (auto* f = qobject_cast<Form33*>(top)) {
            seen << QStringLiteral("change");
            f->handed()->setText(QStringLiteral("500,00"));
            later([f] { f->continueButton()->click(); });
        }
    });
    driver.start();
    program.commands().run(QString::fromLatin1(menu::EnterPayment));
    driver.stop();

    EXPECT_EQ(seen.mid(1, 2), (QStringList{QStringLiteral("1v"), QStringLiteral("0")}));
    EXPECT_EQ(phase, 5) << seen.join(QLatin1Char(',')).toStdString() << dialogs.asked().join(QLatin1Char('|')).toStdString();
    // three receipts on the register, the payments and their commission rows stored in the shift
    program.registerSession().fr_connect();
    EXPECT_EQ(printer->receipt_number(), before + 3);
    program.registerSession().fr_disconnect();
    const QString shift = program.state().cur_smena_nom;
    EXPECT_EQ(first_value(program.database(), QStringLiteral("select count(*) from payments where smena_nom=:s"),
                          {{QStringLiteral("s"), shift}}),
              QStringLiteral("6"));
    EXPECT_EQ(first_value(program.database(), QStringLiteral("select count(*) from fr where err='0' and fr_uid in "
                                                             "(select fr_uid from payments where smena_nom=:s)"),
                          {{QStringLiteral("s"), shift}}),
              QStringLiteral("3"));
    EXPECT_EQ(first_value(program.database(), QStringLiteral("select list(ls_id) from (select ls_id from payments where "
                                                             "smena_nom=:s and ls_id is not null and com_uid is not null order by ls_id)"),
                          {{QStringLiteral("s"), shift}}),
              QStringLiteral("1,2"));
    // the two debts paid are cleared
    EXPECT_EQ(first_value(program.database(), QStringLiteral("select list(sum_usl) from (select sum_usl from ls where ls_id in (1, 2) order by ls_id)")),
              QStringLiteral("0.00,0.00"));
    // the status bar's general panel follows the visit
    Query sums(program.database().main(), QStringLiteral("select sum(p.sum_prih) from payments p join service s on "
                                                         "s.kod_srv = p.kod_srv where p.smena_nom = :s and s.is_k = '0'"));
    sums.setParam(QStringLiteral("s"), shift);
    sums.open();
    kvp::shell::PaymentTotals::Totals t;
    t.count = 3;
    t.payments = sums.amount(0);
    sums.close();
    EXPECT_EQ(program.mainWindow().statusPanel(0)->text(), kvp::shell::PaymentTotals::shiftStatusText(shift, t));
    EXPECT_TRUE(program.mainWindow().statusPanel(0)->text().startsWith(QStringLiteral("Смена №") + shift +
                                                                         QStringLiteral(" · платежей: 3 · на сумму ")));
    QFile tape(QDir(pf.dir.path()).filePath(QStringLiteral("fr_emul/shtrih.tape.txt")));
    ASSERT_TRUE(tape.open(QIODevice::ReadOnly));
    const QString printed = QString::fromUtf8(tape.readAll());
    // each payment's receipt once, with its operation number and its service
    Query paid(program.database().main(), QStringLiteral("select p.uid, s.prim from payments p join service s on s.kod_srv = p.kod_srv "
                                                         "where p.smena_nom = :s and p.com_uid is not null"));
    paid.setParam(QStringLiteral("s"), shift);
    int receipts = 0;
    for (paid.open(); !paid.eof(); paid.next(), ++receipts) {
        EXPECT_EQ(printed.count(QStringLiteral("Номер операции: ") + paid.text(0) + QLatin1Char('\n')), 1) << paid.text(0).toStdString();
        EXPECT_TRUE(printed.contains(paid.text(1))) << paid.text(1).toStdString();
    }
    paid.close();
    EXPECT_EQ(receipts, 3);
    QFile logFile(program.log().todayFile());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = cp1251::decode(logFile.readAll());
    for (const char* line : {"Ввод платежей.", "Подтверждение ввода, тип оплаты 0", "Информация о распечатке чека 2 ", "q3 "})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
}

// The keys of the entry window: digits in the name are refused with a hint, Enter presses the focused
// "Продолжить ->", Enter on a debt line opens its payment, Enter on the header line does nothing.
TEST(Visit, EnterKeysAndTheNameHint)
{
    ProgramFolder pf("driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\n");
    ManualClock clock{TestDatabase::now()};
    ScriptedDialogs dialogs;
    Program program{pf.folder, {.dialogs = &dialogs, .clock = &clock,
                                .portExists = [](const QString&, const QString&) { return true; }}};
    loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
    ASSERT_EQ(program.start(), Startup::Outcome::Ready) << dialogs.messages.join(QLatin1Char('|')).toStdString();

    int step = 0, ticks = 0;
    QStringList seen;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top)
            return;
        if (++ticks > 1500) { // stuck: say where and leave
            seen << QStringLiteral("stuck at step %1 in %2").arg(step).arg(top->objectName());
            driver.stop();
            static_cast<QDialog*>(top)->reject();
            return;
        }
        if (auto* v = qobject_cast<Vvod*>(top)) {
            auto* usl = v->findChild<QListWidget*>(QStringLiteral("usl"));
            if (step == 0 && v->stage() == 0) {
                auto* fio = v->findChild<QLineEdit*>(QStringLiteral("fio"));
                auto* hint = v->findChild<QLabel*>(QStringLiteral("fioHint"));
                typeText(fio, QStringLiteral("Кремл"));
                seen << (hint->isVisible() ? hint->text() : QStringLiteral("no hint"));
                typeText(fio, QStringLiteral(" 25"));
                seen << fio->text() << (hint->isVisible() ? hint->text() : QStringLiteral("no hint"));
                fio->clear();
                v->findChild<QLineEdit*>(QStringLiteral("ls"))->setText(QStringLiteral("1001001"));
                auto* next = v->findChild<QPushButton*>(QStringLiteral("Button1"));
                next->setFocus();
                step = 1;
                later([next] { QTest::keyClick(next, Qt::Key_Return); });
            } else if (step == 1 && v->stage() == 1) {
                seen << QStringLiteral("services");
                PaymentEntry& e = v->logic();
                int header = -1, debt = -1;
                for (int i = 0; i < e.debts.size(); ++i) {
                    if (e.debts[i].header() && header < 0)
                        header = i;
                    if (e.payable(i) && debt < 0)
                        debt = i;
                }
                ASSERT_GE(header, 0);
                ASSERT_GE(debt, 0);
                usl->setFocus();
                usl->setCurrentRow(header);
                QTest::keyClick(usl, Qt::Key_Return);
                seen << (QApplication::activeModalWidget() == v ? QStringLiteral("header: nothing") : QStringLiteral("header: opened"));
                usl->setCurrentRow(debt);
                step = 2;
                later([usl] { QTest::keyClick(usl, Qt::Key_Return); });
            } else if (step == 3) {
                step = 4;
                later([v] { static_cast<QDialog*>(v)->reject(); });
            }
        } else if (auto* w = qobject_cast<PaymentWindow*>(top)) {
            seen << QStringLiteral("parameters");
            step = 3;
            later([w] { w->reject(); });
        } else {
            seen << QStringLiteral("window ") + top->objectName();
            later([top] { static_cast<QDialog*>(top)->reject(); });
        }
    });
    driver.start();
    program.commands().run(QString::fromLatin1(menu::EnterPayment));
    driver.stop();
    const QString hint = QStringLiteral("Цифры в ФИО не вводятся: адрес — в поле «Адрес».");
    EXPECT_EQ(seen, (QStringList{QStringLiteral("no hint"), QStringLiteral("Кремл "), hint, QStringLiteral("services"),
                                 QStringLiteral("header: nothing"), QStringLiteral("parameters")}));
    EXPECT_EQ(step, 4);
    EXPECT_TRUE(dialogs.asked().isEmpty()) << dialogs.asked().join(QLatin1Char('|')).toStdString();
}
