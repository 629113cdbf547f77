/*
 * Builds the application's objects in dependency order and wires them together with callbacks:
 * clock, log, database and utilities, dialogs, register, status refresh, shift operations,
 * department change, main window, cancellation devices and payments controller, each taken from
 * Parts where a factory or pointer is supplied. Hooks passed to the inner objects read this
 * object's public hooks at call time, so those may be set or replaced after construction. The main
 * window's first activation runs start, which builds the Startup object and logs in; the window's
 * closing runs closeDown. The menu actions are connected to the window's QActions directly.
 */
#include "shell/workstation.h"
#include "startup/about_window.h"
#include "shell/cancellation_devices.h"
#include "widgets/list_window.h"
#include "shell/password_change.h"
#include "shell/payments_controller.h"
#include "widgets/value_picker.h"
#include "db/journal.h"
#include "startup/change_department.h"
#include "base/database_shifts.h"
#include "startup/department_window.h"
#include "startup/login_logic.h"
#include "startup/login_window.h"
#include "shell/main_window.h"
#include "base/no_device_register.h"
#include "widgets/qt_user_dialogs.h"
#include "startup/status_refresh.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "util/clock.h"
#include "util/log.h"
#include <QAction>
#include <QCoreApplication>
#include <QLabel>

// The order matters: each object takes references to those made before it, e.g. the status refresh
// needs the register and the payments controller needs the window and the cancellation devices.
Workstation::Workstation(WorkFolder folder, Parts parts) : folder_(std::move(folder))
{
    if (parts.clock) {
        clock_ = parts.clock;
    } else {
        ownClock_ = std::make_unique<SystemClock>();
        clock_ = ownClock_.get();
    }
    log_ = std::make_unique<Log>(folder_.logFolder(), clock_);
    db_ = std::make_unique<Database>();
    utils_ = std::make_unique<DbUtils>(*db_, *log_);
    // The source reads cur_oper_nom on each call, so the utilities see whichever operator is
    // logged in at that moment.
    utils_->setOperatorSource([this] { return ws_.cur_oper_nom; });
    if (parts.dialogs) {
        dialogs_ = parts.dialogs;
    } else {
        ownDialogs_ = std::make_unique<QtUserDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    // The factory receives *this while it is still being built: the clock, log, database,
    // utilities and dialogs exist, but the status refresh, window and later members do not yet.
    reg_ = parts.reg ? parts.reg(*this) : std::make_unique<NoDeviceRegister>();
    status_ = std::make_unique<StatusRefresh>(ws_, *db_, *reg_, menus_, *clock_);
    if (parts.shifts) {
        shifts_ = parts.shifts(*this);
    } else {
        auto s = std::make_unique<DatabaseShiftOperations>(ws_, *db_, *utils_, *log_, *clock_);
        // The default shift operations report status changes through the status refresh and list
        // refreshes through this object's refreshLists hook.
        s->statusRefresh = [this](bool f, bool p) { status_->status_refresh(f, p); };
        s->refreshLists = [this] {
            if (refreshLists)
                refreshLists();
        };
        shifts_ = std::move(s);
    }
    change_ = std::make_unique<ChangeDepartment>(ws_, *db_, *utils_, *log_, *reg_, *status_);
    window_ = std::make_unique<Form1>(menus_, *dialogs_);
    if (ownDialogs_)
        ownDialogs_->setParent(window_.get());
    change_->choose = [this](const QStringList& list) { return DepartmentWindow::choose(list, window_.get()); };
    change_->refreshLists = [this] {
        if (refreshLists)
            refreshLists();
    };
    status_->setTitleListener([this](const QString& t) { window_->setWindowTitle(t); });
    // Like the register factory, this one gets *this; by now the window and department change
    // exist, the payments controller does not.
    cancellation_ = parts.cancellation ? parts.cancellation(*this) : std::make_unique<NoCancellationDevices>();
    payments_ = std::make_unique<PaymentsController>(*window_, ws_, *db_, *utils_, *log_, *dialogs_, *cancellation_);
    payments_->statusRefresh = [this] { status_->status_refresh(false, true); };
    payments_->goOnline = [this] {
        if (goOnline)
            goOnline();
    };
    // With no openRecord hook the controller is told the window did not open; otherwise true is
    // returned whatever the hook did, since it returns nothing.
    payments_->openRecord = [this](const QString& uid, const RecordAccess& a) {
        if (!openRecord)
            return false;
        openRecord(uid, a);
        return true;
    };
    // Defaults for the public hooks: refreshing the lists reloads the payments controller's lists,
    // and the start-up's day goes to its date pickers.
    refreshLists = [this] { payments_->refresh(); };
    setDay = [this](const QDate& d) { payments_->setDay(d); };

    // The cast selects the serial_port_exists taking two strings and returning bool, which is then
    // wrapped as a PortCheck.
    portExists_ = parts.portExists ? parts.portExists : PortCheck(static_cast<bool (*)(const QString&, const QString&)>(serial_port_exists));
    executable_ = parts.executable.isEmpty() ? QCoreApplication::applicationFilePath() : parts.executable;
    arguments_ = parts.arguments;
    startProgram_ = parts.startProgram;

    window_->loggedIn = [this] { return loggedIn(); };
    window_->onFirstActivation = [this] {
        const Startup::Outcome o = start();
        // Stop and Restarted close the window at once through closeNow; CloseRequested goes
        // through close, the window's ordinary closing path; any other outcome leaves it open.
        if (o == Startup::Outcome::Stop || o == Startup::Outcome::Restarted)
            window_->closeNow();
        else if (o == Startup::Outcome::CloseRequested)
            window_->close();
    };
    // Each later activation refreshes the status and writes the text it returns to the log.
    window_->onActivation = [this] { log_->writelog(status_->status_refresh(false, true)); };
    window_->onClosing = [this] { closeDown(); };
    connectMenu();
}

Workstation::~Workstation()
{
    // the main window's hooks refer to this object
    payments_.reset();
    // Resetting here destroys the controller before the window, and both before any other member
    // is destroyed.
    window_.reset();
}

void Workstation::connectMenu()
{
    // The window is the context of every connection, so the connections end when the window is
    // destroyed.
    QObject::connect(window_->action(QString::fromLatin1(menu::Exit)), &QAction::triggered, window_.get(),
                     [this] { window_->close(); });
    QObject::connect(window_->action(QString::fromLatin1(menu::About)), &QAction::triggered, window_.get(), [this] {
        AboutWindow w(window_.get());
        w.exec();
    });
    QObject::connect(window_->action(QString::fromLatin1(menu::ChangePodr)), &QAction::triggered, window_.get(),
                     [this] { change_->change_department(); });
    auto on = [this](const char* id, std::function<void()> f) {
        QObject::connect(window_->action(QString::fromLatin1(id)), &QAction::triggered, window_.get(), std::move(f));
    };
    on(menu::ChangePassword, [this] { changePassword(); });
    on(menu::OpenDrawer, [this] {
        // Nothing happens while openDrawer is unset.
        if (openDrawer)
            openDrawer();
    });
    on(menu::Journal, [this] { showList(QStringLiteral("Журнал изменений"), QString::fromUtf8(JournalViewer::kListSql)); });
    on(menu::Shifts, [this] { showList(QStringLiteral("Смены"), QString::fromUtf8(ListWindowLogic::kShiftsSql)); });
    on(menu::BisExports,
       [this] { showList(QStringLiteral("Выгрузки в БИС"), QString::fromUtf8(ListWindowLogic::kBisExportsSql)); });
    on(menu::ActiveUsers, [this] {
        showList(QStringLiteral("Работающие пользователи"), QString::fromUtf8(ListWindowLogic::kActiveUsersSql));
    });
    on(menu::Okato, [this] { showList(QStringLiteral("ОКАТО"), QString::fromUtf8(ListWindowLogic::kOkatoSql)); });
    on(menu::Kbk, [this] { showKbk(); });
}

void Workstation::changePassword()
{
    PasswordChange p(ws_, *db_, *log_, *dialogs_);
    p.centralRequest = centralRequest;
    // After a password change only the payment list is reloaded, keeping the current row's place.
    p.refreshLists = [this] { payments_->show_pmnts(); };
    p.run();
}

void Workstation::showList(const QString& caption, const QString& sql)
{
    ListWindowLogic logic(*db_, *utils_, *dialogs_, caption, sql);
    try {
        logic.open();
    } catch (const DbError& e) {
        // A database error shows its message and no list window opens; an unset showText hook
        // leaves the window's showText empty.
        dialogs_->message(e.message(), QString(), UserDialogs::Icon::Error);
        return;
    }
    ListWindow w(logic, *db_, *utils_, *dialogs_, window_.get());
    w.showText = showText;
    w.exec();
}

void Workstation::showKbk()
{
    Form37::pick(db_->main(), *dialogs_,
                 QStringLiteral("SELECT KBK,PRIM FROM KBK WHERE KBK STARTING WITH :KOD_ADM AND PRIM STARTING WITH :FLT "
                                "ORDER BY PRIM"),
                 window_.get(), nullptr, {{QStringLiteral("KOD_ADM"), QString()}}, utils_.get());
    // The picked value is not used; the main transaction is committed once the picker closes.
    db_->main().commit();
}

bool Workstation::showLogin()
{
    LoginLogic logic(ws_, *db_, *log_, folder_.userFile());
    logic.beforeUserList = loginRefreshUsers;
    logic.afterChoice = loginAfterChoice;
    LoginWindow w(logic, *dialogs_, window_.get());
    // Accepting the window is not enough: the result is true only if the login also set
    // cur_oper_nom.
    return w.exec() == QDialog::Accepted && loggedIn();
}

Startup::Outcome Workstation::start()
{
    // Each call makes a new Startup, replacing any earlier one; its hooks read refreshLists and
    // setDay when they are called.
    startup_ = std::make_unique<Startup>(folder_, ws_, *db_, *utils_, *log_, *clock_, *dialogs_, *reg_, *shifts_,
                                         menus_, *status_);
    startup_->login = [this] { return showLogin(); };
    startup_->refreshLists = [this] {
        if (refreshLists)
            refreshLists();
    };
    startup_->setDay = [this](const QDate& d) {
        if (setDay)
            setDay(d);
    };
    startup_->portExists = portExists_;
    startup_->executable = executable_;
    startup_->arguments = arguments_;
    startup_->startProgram = startProgram_;
    startup_->downloadProgram = downloadProgram;
    outcome_ = startup_->run();
    // Only in central mode, the third status panel shows whether the workstation is online after
    // start-up.
    if (!ws_.central_mode.isEmpty())
        window_->statusPanel(2)->setText(ws_.online ? QStringLiteral("На связи") : QStringLiteral("Автономно"));
    // The outcome is kept for outcome() and the window is marked started before it is returned.
    window_->setStarted(true);
    return *outcome_;
}

void Workstation::closeDown()
{
    // Any failure of the replication is swallowed so the database is still detached, the register
    // released and the end logged.
    try {
        if (replication)
            replication();
    } catch (...) {
    }
    db_->detach();
    if ((ws_.fr_driver == 1 || ws_.fr_driver == 6) && ws_.fr_connected)
        reg_->release_driver();
    log_->writelog(QStringLiteral("Завершение работы программы."));
    // Cleared last, so loggedIn reports false from here on.
    ws_.cur_oper_nom.clear();
}
