// Every window on a 1024 x 768 screen, offscreen, through the program's own wiring and the demo work folder's
// fr.ini: each window as it opens fits the screen with its frame, can be made small enough to fit, and
// shows every button outside its scrolling panels inside the window; the menu bar shows every item
// without "»".
#include "test_doubles.h"
#include "app/program.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "db/database.h"
#include "db/query.h"
#include "payment/payment_parameters.h"
#include "payment/payment_window.h"
#include "payment/payment_entry_window.h"
#include "payment/change_window.h"
#include "payment/client_choice_window.h"
#include "payment/client_data_window.h"
#include "payment/client_identification.h"
#include "export/shift_choice.h"
#include "export/shift_choice_window.h"
#include "fiscal/amount_document.h"
#include "fiscal/amount_window.h"
#include "fiscal/fiscal_register_session.h"
#include "program_fixture.h"
#include "shell/main_window.h"
#include "shell/payments_controller.h"
#include "startup/department_window.h"
#include "startup/login_window.h"
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kvp::app;
using namespace kvp::base;
using namespace kvp::payment;
using namespace kvp::shell;
using namespace kvp::startup;

namespace {

// The screen every window must fit: faultsOf compares each window's size plus kFrame with it, and
// menuBarOverflows gives the main window its full width.
constexpr QSize kScreen{1024, 768};
// Added to a window's own size before it is compared with kScreen, and taken off when the window
// is shrunk, so the largest client area that passes is 1016 x 734.
constexpr QSize kFrame{8, 34}; // a window manager's borders and title bar

// Reads the demo work folder's fr.ini and appends a port and a database password; if the file
// cannot be opened, the EXPECT records a test failure and only the two appended lines are
// returned.
QByteArray demoFrIni()
{
    QFile f(QStringLiteral(KVP_DEMO_FR_INI));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    // The leading CRLF puts the added settings on lines of their own even when the file does not
    // end with a line break.
    return f.readAll() + "\r\nport=1\r\ndbpass=masterkey\r\n";
}

// True when some ancestor between w and window is a QAbstractScrollArea, such as a table, a list
// or a scroll area, whose contents can be scrolled into view and so are not held to the window's
// edges.
bool insideScrolledPanel(const QWidget* w, const QWidget* window)
{
    // The walk starts at the parent and stops before window, so a window that is itself a scroll
    // area does not exempt its buttons; a chain that never meets window ends at a null parent.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

// Faults of one window as it is shown now.
QStringList faultsOf(QWidget* w, const QString& name)
{
    QStringList faults;
    // Lets pending show and layout events run, so that size() is the window as laid out and not as
    // constructed.
    QApplication::processEvents();
    // Example: a window of 1020 x 700 is 1028 x 734 with its frame and is reported for its width.
    const QSize size = w->size() + kFrame;
    if (size.width() > kScreen.width() || size.height() > kScreen.height())
        faults << QStringLiteral("%1 opens at %2x%3 with its frame").arg(name).arg(size.width()).arg(size.height());
    // The least size is the layout's total minimum (or, without a layout, the minimum size hint),
    // raised to any explicit minimumSize, plus the frame; if even that exceeds the screen, no
    // resizing can help, so it is reported apart from the opening size.
    const QSize least = (w->layout() ? w->layout()->totalMinimumSize() : w->minimumSizeHint()).expandedTo(w->minimumSize()) + kFrame;
    if (least.width() > kScreen.width() || least.height() > kScreen.height())
        faults << QStringLiteral("%1 needs at least %2x%3 with its frame").arg(name).arg(least.width()).arg(least.height());
    // at the size it can have on the screen, every button outside a scrolling panel is inside the window
    w->resize(w->size().boundedTo(kScreen - kFrame));
    QApplication::processEvents();
    // findChildren searches every depth, so buttons in nested group boxes and panels are included.
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(w) || insideScrolledPanel(b, w))
            continue;
        // The button's rectangle in window coordinates; contains() needs all of it inside, so a
        // button cut by one pixel at an edge is reported.
        const QRect r(b->mapTo(w, QPoint(0, 0)), b->size());
        if (!w->rect().contains(r))
            faults << QStringLiteral("%1: \"%2\" lies outside the window").arg(name, b->text());
    }
    // Empty when the window fits; otherwise one message per size problem or per misplaced button.
    return faults;
}

// Checks every modal window that opens, once per name, and closes it unless told to drive it.
struct WindowWatch {
    // seen keeps the names already measured, so a window that opens again, or is still open on the
    // next tick, is measured only once; faults holds their messages.
    QStringList seen, faults;
    // Called on every tick while the window is the active modal one, not only the first, so a
    // driver has to tell the stages of one window apart itself.
    std::function<bool(QWidget*)> drive; // true: the window is being driven, leave it open
    // Polling is how the test reaches modal windows: exec() runs a nested event loop, and this
    // timer, on the same thread, keeps firing inside it.
    QTimer timer;

    WindowWatch()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Null when no modal window is open; a modal window that is not yet visible is left
            // for a later tick.
            QWidget* top = QApplication::activeModalWidget();
            if (!top || !top->isVisible())
                return;
            // Example: a window named Form12 with title X is recorded as "Form12 «X»"; the final
            // check matches a required name either exactly or as the part before " «".
            const QString name = top->objectName() + QStringLiteral(" «") + top->windowTitle() + QStringLiteral("»");
            if (!seen.contains(name)) {
                seen << name;
                faults += faultsOf(top, name);
            }
            // A driven window stays open; its name is already seen, so it is not measured again.
            if (drive && drive(top))
                return;
            // A dialog is rejected so that its exec() returns; any other modal window is closed.
            if (auto* d = qobject_cast<QDialog*>(top))
                d->reject();
            else
                top->close();
        });
        // Started in the constructor, so the watch is live before any window of the pass opens.
        timer.start();
    }
};

void logIn(const QString& user, const QString& password, const QString& podr, QStringList* faults)
{
    // The lambda runs only when the login window opens, after logIn has returned (the login starts
    // with form.show()), so it captures by value; references to the parameters would dangle by
    // then.
    driveLogin([=](LoginWindow& login) {
        *faults += faultsOf(&login, QStringLiteral("login"));
        auto* users = login.findChild<QComboBox*>(QStringLiteral("cbUsers"));
        auto* pass = login.findChild<QLineEdit*>(QStringLiteral("edPassword"));
        // findText gives -1 for a user who is not listed, which leaves no user chosen.
        users->setCurrentIndex(users->findText(user));
        auto* dep = login.findChild<QComboBox*>(QStringLiteral("cbPodr"));
        // The department box is optional: when it is missing or lacks the department, its default
        // stays.
        if (dep && dep->findText(podr) >= 0)
            dep->setCurrentIndex(dep->findText(podr));
        QTest::keyClicks(pass, password);
        // Return in the password field submits the form.
        QTest::keyClick(pass, Qt::Key_Return);
        return true;
    });
}

bool menuBarOverflows(Form1& form)
{
    // The full screen width and the screen height less the title bar: 1024 x 734.
    form.resize(kScreen.width(), kScreen.height() - kFrame.height());
    QApplication::processEvents();
    // Qt's menu bar moves items that do not fit behind an extension button of this object name;
    // the button being visible means some items can be reached only through "»".
    auto* more = form.menuBar()->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    return more && more->isVisible();
}

} // namespace

TEST(WindowFit, EveryWindowOfTheAdministratorAndTheCashier)
{
    // faults and seen gather across all three logins and are checked once at the end.
    QStringList faults, seen;
    // The administrator in department 0000, the administrator in 0101 and a cashier in 0101; the
    // commands run below differ by role and by department.
    for (const auto& [user, password, podr] :
         {std::tuple{"Администратор", "admin", "0000"}, std::tuple{"Администратор", "admin", "0101"},
          std::tuple{"Смирнова Е.А.", "1111", "0101"}}) {
        // Each pass builds a fresh work folder, program and watch, so only the messages and the
        // names carry over from one login to the next.
        ProgramFolder pf(demoFrIni());
        ScriptedDialogs dialogs;
        // portExists answers yes for every port, so the register's configured port is treated as
        // present.
        Program program{pf.folder, {.dialogs = &dialogs, .portExists = [](const QString&, const QString&) { return true; }}};
        WindowWatch watch;
        // During startup only the login window is left open, for logIn's driver; every other modal
        // window is measured and closed.
        watch.drive = [](QWidget* top) { return qobject_cast<LoginWindow*>(top) != nullptr; };
        logIn(QString::fromUtf8(user), QString::fromUtf8(password), QString::fromUtf8(podr), &faults);
        Form1& form = program.mainWindow();
        form.show(); // the first activation starts the program: the login
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.outcome().has_value(); }, 30000));
        ASSERT_EQ(*program.outcome(), Startup::Outcome::Ready) << dialogs.messages.join('|').toStdString();
        const QString who = QString::fromUtf8(user) + QLatin1Char('/') + QString::fromUtf8(podr);
        faults += faultsOf(&form, who + QStringLiteral(" main window"));
        EXPECT_FALSE(menuBarOverflows(form)) << who.toStdString();

        // the entry window in both stages, the parameters of a new service
        watch.drive = [&](QWidget* top) {
            // From here the watch drives the entry window. At stage 0 it types an account and
            // clicks Button1 to move on. The first time stage 2 is seen, it is measured under its
            // own name and addn is clicked. On later ticks the driver returns false, so the watch
            // closes the window.
            if (auto* v = qobject_cast<Vvod*>(top)) {
                if (v->stage() == 0) {
                    v->findChild<QLineEdit*>(QStringLiteral("ls"))->setText(QStringLiteral("1001001"));
                    v->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
                    return true;
                }
                const QString name = QStringLiteral("vvod stage 2");
                if (!watch.seen.contains(name)) {
                    watch.seen << name;
                    watch.faults += faultsOf(v, name);
                    // "Оплата картой" is offered in the demo work folder
                    EXPECT_TRUE(v->findChild<QPushButton*>(QStringLiteral("cardbtn"))->isVisible());
                    // singleShot(0) clicks once the watch's tick has returned, so whatever the
                    // click opens runs from the event loop and not inside the timer's slot.
                    QTimer::singleShot(0, v, [v] { v->findChild<QPushButton*>(QStringLiteral("addn"))->click(); });
                    return true;
                }
                return false;
            }
            return false;
        };
        CommandRegistry& commands = program.commands();
        // The role is told by the pass's password: "admin" for the administrator.
        const bool admin = QString::fromUtf8(password) == QLatin1String("admin");
        QStringList ids = {QString::fromLatin1(menu::TextEditor), QString::fromLatin1(menu::About)};
        if (admin) {
            for (const char* id : {menu::Shifts, menu::BisExports, menu::ActiveUsers, menu::Journal, menu::PinpadTest,
                                   menu::Correction, menu::Collection, menu::Kbk, menu::ChangePodr, menu::Accounts,
                                   menu::Operators, menu::ExportSetup, menu::Settings})
                ids << QString::fromLatin1(id);
            // The registry export is run only in department 0000.
            if (podr == std::string("0000"))
                ids << QString::fromLatin1(menu::RegistryExport);
        } else {
            ids << QString::fromLatin1(menu::EnterPayment);
        }
        // Each command runs in turn; any modal window it opens is measured and closed by the watch
        // before the command returns.
        for (const QString& id : ids) {
            commands.run(id);
            QApplication::processEvents();
        }
        // the filter, the search and the record window from the payment grid
        QTableView* grid = form.findChild<QTableView*>(QStringLiteral("gridPayments"));
        {
            // a payment of today in the list
            Query q(program.database().main(),
                    QStringLiteral("INSERT INTO PAYMENTS (UID, KOD_SRV, SUM_PRIH, COM_TYPE, DAT, TIM, OPER_NOM, SMENA_NOM, "
                                   "PODR, FIO, ADR, AB_NOM) VALUES ('90001', '100', 1000.00, '1', current_date, '10:00:00', "
                                   "'2', 'S1', '0101', 'Иванов Иван Иванович', 'г Казань, ул Баумана, 10', '1001001')"));
            // The payment is inserted and committed on the main connection, so that the grid's
            // refresh sees it.
            q.execute();
            program.database().main().commit();
            // The day picker is set to today, so the refreshed list includes the new payment dated
            // current_date.
            form.dayPicker()->setDate(QDate::currentDate());
            program.payments().refresh(false);
            EXPECT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() > 0; }, 5000));
        }
        grid->setFocus();
        // Guarded, so a failed wait above does not index into an empty model.
        if (grid->model()->rowCount() > 0) {
            grid->setCurrentIndex(grid->model()->index(0, 1));
            // F6 and F7 open the filter and the search as modal windows; the watch measures and
            // closes each.
            for (Qt::Key key : {Qt::Key_F6, Qt::Key_F7})
                QTest::keyClick(grid, key);
            program.payments().openCurrent(true); // the record window (F9)
        }
        // the small windows of a visit and of the register, on this program's database and register
        {
            // These windows are built directly, not through a command; each is measured, and its
            // name is added to seen to match the required list at the end.
            Form33 change;
            change.show();
            faults += faultsOf(&change, QStringLiteral("Form33"));
            Clntsel clients({QStringLiteral("Иванов Иван Иванович, г Казань, ул Баумана, 10"),
                             QStringLiteral("Петров Петр Петрович, г Казань, ул Пушкина, 1")});
            clients.show();
            faults += faultsOf(&clients, QStringLiteral("clntsel"));
            ClientIdentificationLogic logic(program.database(), program.log(), dialogs);
            Form31 client(logic, dialogs);
            client.show();
            faults += faultsOf(&client, QStringLiteral("Form31"));
            kvp::exporting::ShiftChoice shiftChoice;
            shiftChoice.load(program.database(), QDate::currentDate());
            kvp::exporting::ShiftChoiceWindow shiftWindow(shiftChoice);
            shiftWindow.show();
            faults += faultsOf(&shiftWindow, QStringLiteral("extexpfrm"));
            seen << QStringLiteral("Form33") << QStringLiteral("clntsel") << QStringLiteral("Form31") << QStringLiteral("extexpfrm");
            // Form20 needs the register session's printer; if no pass has one, Form20 never
            // reaches seen and the final check reports it.
            if (kvp::fiscal::FiscalPrinter* printer = program.registerSession().printer()) {
                kvp::fiscal::AmountDocument cash(*printer, program.log(), dialogs);
                kvp::fiscal::Form20 amount(cash);
                amount.prepare(kvp::fiscal::AmountDocument::Kind::CashIn);
                amount.show();
                faults += faultsOf(&amount, QStringLiteral("Form20"));
                seen << QStringLiteral("Form20");
            }
        }
        // Only the cashier's pass builds the payment window with the tax panel.
        if (!admin) {
            // the parameters window with its tax panel: a new payment of a budget service
            PaymentParameters params(program.database().entry(), program.state(), program.log(), dialogs, program.clock());
            PaymentWindow window(params, dialogs);
            PaymentOpening opening;
            opening.CLNT_ID = QStringLiteral("1");
            opening.ADR_ID = QStringLiteral("1");
            EXPECT_TRUE(window.prepare(opening));
            auto* services = window.findChild<QComboBox*>(QStringLiteral("srv"));
            const int i = services->findData(QStringLiteral("130"));
            EXPECT_GE(i, 0);
            services->setCurrentIndex(i);
            // Setting the index in code does not emit activated, which Qt emits only for a user's
            // choice; it is emitted here so the window reacts as to a picked service.
            emit services->activated(i);
            window.show();
            auto* tax = window.findChild<QWidget*>(QStringLiteral("taxPanel"));
            EXPECT_TRUE(tax && tax->isVisibleTo(&window));
            faults += faultsOf(&window, QStringLiteral("payment with the tax panel"));
            seen << QStringLiteral("payment with the tax panel");
        }
        // The timer is stopped before its lists are read, so no later tick adds to them.
        watch.timer.stop();
        faults += watch.faults;
        seen += watch.seen;
        form.hide();
    }
    // the department choice and a long department list
    DepartmentWindow dep({"0101", "0102", "0103", "0104", "0105", "0106", "0107", "0108", "0109", "0110"});
    dep.show();
    faults += faultsOf(&dep, QStringLiteral("department choice"));

    // Each name must have been seen in some pass.
    for (const char* must : {"vvod", "vvod stage 2", "payment", "Form12", "Form2", "Form41", "pinpadtst", "ListWindow", "Form33",
                             "clntsel", "Form31", "extexpfrm", "Form20", "payment with the tax panel", "list_view", "UsersWindow",
                             "DepartmentsWindow", "SettingsWindow"}) {
        bool found = false;
        for (const QString& s : seen)
            found = found || s == QLatin1String(must) || s.startsWith(QString::fromUtf8(must) + QStringLiteral(" «"));
        EXPECT_TRUE(found) << must << " was not opened; seen: " << seen.join(QStringLiteral(", ")).toStdString();
    }
    // All messages are printed one per line, so a single run shows every window that does not fit.
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
