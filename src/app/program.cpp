#include "app/program.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "export/registry_export_commands.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/register_commands.h"
#include "fiscal/shift_operations.h"
#include "shell/fiscal_cancellation.h"
#include "shell/main_window.h"
#include "shell/payments_controller.h"
#include "shell/shell_commands.h"
#include "startup/change_department.h"
#include "startup/department_window.h"
#include "startup/login_logic.h"
#include "startup/login_window.h"
#include "startup/status_refresh.h"
#include "util/clock.h"
#include "util/log.h"
#include "widgets/output_window.h"
#include "widgets/qt_user_dialogs.h"
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include "app/namespaces.h"

namespace kvp::app {

Program::Program(WorkFolder folder, Options options) : folder_(std::move(folder)), options_(std::move(options))
{
    ws_.work_folder = folder_.path();
    if (options_.clock) {
        clock_ = options_.clock;
    } else {
        ownClock_ = std::make_unique<SystemClock>();
        clock_ = ownClock_.get();
    }
    log_ = std::make_unique<Log>(folder_.logFolder(), clock_);
    db_ = std::make_unique<Database>();
    utils_ = std::make_unique<DbUtils>(*db_, *log_);
    utils_->setOperatorSource([this] { return ws_.cur_oper_nom; });
    if (options_.dialogs) {
        dialogs_ = options_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<QtUserDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    if (options_.executable.isEmpty())
        options_.executable = QCoreApplication::applicationFilePath();
    if (!options_.portExists)
        options_.portExists = [this](const QString& port, const QString&) { return reg_->portExists(port); };
    commands_ = std::make_unique<CommandRegistry>(*dialogs_);

    // the register and the shift
    reg_ = std::make_unique<FiscalRegisterSession>(ws_, *log_, *clock_, *dialogs_);
    status_ = std::make_unique<StatusRefresh>(ws_, *db_, *utils_, *reg_, menus_, *clock_);
    shifts_ = std::make_unique<ShiftOperationsService>(*reg_, *db_, *utils_, ws_, *log_, *clock_, *dialogs_, notices_);
    change_ = std::make_unique<ChangeDepartment>(ws_, *db_, *utils_, *log_, *reg_, *status_);

    // the main window and its lists
    window_ = std::make_unique<Form1>(menus_, *commands_, *dialogs_);
    if (ownDialogs_)
        ownDialogs_->setParent(window_.get());
    output_ = std::make_unique<Form2>(*log_, *dialogs_, QDir(folder_.path()).filePath(QStringLiteral("txt")),
                                      window_.get());
    change_->choose = [this](const QStringList& list) { return DepartmentWindow::choose(list, window_.get()); };
    change_->refreshLists = [this] { emit notices_.listsChanged(); };
    status_->setTitleListener([this](const QString& t) { window_->setWindowTitle(t); });
    cancellation_ = std::make_unique<FiscalCancellationDevices>(*reg_);
    payments_ = std::make_unique<PaymentsController>(*window_, ws_, *db_, *utils_, *log_, *dialogs_, *cancellation_);
    payments_->statusRefresh = [this] { emit notices_.registerStateChanged(false, true); };

    // change notices
    QObject::connect(&notices_, &Notices::listsChanged, window_.get(), [this] { payments_->refresh(); });
    QObject::connect(&notices_, &Notices::registerStateChanged, window_.get(),
                     [this](bool force_open, bool printer_shift_state) {
                         status_->status_refresh(force_open, printer_shift_state);
                     });

    // every subsystem's commands
    shellCommands_ = std::make_unique<ShellCommands>(ws_, *db_, *utils_, *log_, *dialogs_, *window_, *output_, *change_,
                                                     notices_);
    shellCommands_->install(*commands_);
    registerCommands_ = std::make_unique<RegisterCommands>(ws_, *reg_, *shifts_, *output_, *log_, *dialogs_, notices_,
                                                           window_.get());
    registerCommands_->install(*commands_);
    registryExportCommands_ = std::make_unique<exporting::RegistryExportCommands>(
        ws_, *db_, *utils_, *log_, *clock_, *dialogs_, *output_, notices_, *commands_, window_.get());
    registryExportCommands_->workingDate = [this] { return window_->dayPicker()->date(); };
    registryExportCommands_->install(*commands_);

    window_->loggedIn = [this] { return loggedIn(); };
    window_->onFirstActivation = [this] {
        const Startup::Outcome o = start();
        if (o == Startup::Outcome::Stop || o == Startup::Outcome::Restarted)
            window_->closeNow();
        else if (o == Startup::Outcome::CloseRequested)
            window_->close();
    };
    window_->onActivation = [this] { log_->writelog(status_->status_refresh(false, true)); };
    window_->onClosing = [this] { closeDown(); };
}

Program::~Program()
{
    // the main window's hooks refer to this object
    registryExportCommands_.reset();
    registerCommands_.reset();
    shellCommands_.reset();
    payments_.reset();
    output_.reset();
    window_.reset();
}

bool Program::showLogin()
{
    LoginLogic logic(ws_, *db_, *log_, folder_.userFile());
    LoginWindow w(logic, *dialogs_, window_.get());
    return w.exec() == QDialog::Accepted && loggedIn();
}

Startup::Outcome Program::start()
{
    startup_ = std::make_unique<Startup>(folder_, ws_, *db_, *utils_, *log_, *clock_, *dialogs_, *reg_, *shifts_,
                                         menus_, *status_);
    startup_->login = [this] { return showLogin(); };
    startup_->refreshLists = [this] { emit notices_.listsChanged(); };
    startup_->setDay = [this](const QDate& d) { payments_->setDay(d); };
    startup_->portExists = options_.portExists;
    startup_->executable = options_.executable;
    startup_->arguments = options_.arguments;
    startup_->startProgram = options_.startProgram;
    outcome_ = startup_->run();
    if (!ws_.central_mode.isEmpty())
        window_->statusPanel(2)->setText(ws_.online ? QStringLiteral("На связи") : QStringLiteral("Автономно"));
    window_->setStarted(true);
    return *outcome_;
}

void Program::closeDown()
{
    db_->detach();
    if (is_atol(ws_.fr_driver) && ws_.fr_connected)
        reg_->release_driver();
    log_->writelog(QStringLiteral("Завершение работы программы."));
    ws_.cur_oper_nom.clear();
}

} // namespace kvp::app
