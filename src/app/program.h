#pragma once
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/register_session.h"
#include "base/work_folder.h"
#include "base/working_state.h"
#include "startup/startup.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include "app/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::card {
class CardCommands;
class CardOperationJournal;
class PinpadOperations;
class PinpadServerFactory;
}

namespace kvp::exchange {
class CentralExchange;
class ExchangeCommands;
class TransferCommands;
class SiteReplication;
class UpdateCommands;
}

namespace kvp::fiscal {
class PinpadReports;
class FiscalRegisterSession;
class RegisterCommands;
class ShiftOperationsService;
}

namespace kvp::net {
class CurlHttpClient;
}

namespace kvp::payment {
class Form31Identification;
class PaymentEntryCommands;
class PaymentStoring;
class PaymentStore;
class ProviderGateway;
class ProviderCheck;
}

namespace kvp::reports {
class ReportsCommands;
class PeriodReportsCommands;
class ReportSelectionSource;
}

namespace kvp::shell {
class Form1;
class PaymentsController;
class ShellCommands;
class CancellationDevices;
}

namespace kvp::startup {
class ChangeDepartment;
class StatusRefresh;
}

namespace kvp::util {
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::widgets {
class Form2;
class QtUserDialogs;
}

class QCoreApplication;
namespace kvp::admin {
class AdminCommands;
}
namespace kvp::import {
class DirectoryImportCommands;
class ProviderImportCommands;
}

namespace kvp::exporting {
class RegistryExportCommands;
class AccountingExportCommands;
}

namespace kvp::app {

class ProvidersEditorAdapter;

// The program: the working state, the database with its two transactions, the log, the clock, the dialogs,
// the register, every subsystem with its commands installed into the main window, created once and wired
// together. main() makes one and shows its main window; the end-to-end tests make one the same way with
// their own clock, dialogs and port check.
class Program {
public:
    // What a test may supply; the program's defaults are used for the empty ones.
    struct Options {
        UserDialogs* dialogs = nullptr; // the real message boxes
        Clock* clock = nullptr;         // the system clock
        PortCheck portExists;           // the register driver's own check of "COM" + n
        QString executable;             // QCoreApplication::applicationFilePath()
        QStringList arguments;          // the command line without the program
        std::function<bool(const QString&, const QStringList&)> startProgram;
    };

    Program(WorkFolder folder, Options options);
    ~Program();

    // Qt's own texts (file and print dialogs, OK/Cancel and other buttons) in Russian, from the system's Qt
    // translations; false when they are not installed.
    static bool installTranslations(QCoreApplication& app);

    WorkFolder folder() const { return folder_; }
    WorkingState& state() { return ws_; }
    Database& database() { return *db_; }
    DbUtils& utils() { return *utils_; }
    Log& log() { return *log_; }
    Clock& clock() { return *clock_; }
    UserDialogs& dialogs() { return *dialogs_; }
    Notices& notices() { return notices_; }
    MenuState& menus() { return menus_; }
    CommandRegistry& commands() { return *commands_; }
    FiscalRegisterSession& registerSession() { return *reg_; }
    ShiftOperationsService& shifts() { return *shifts_; }
    StatusRefresh& status() { return *status_; }
    Form1& mainWindow() { return *window_; }
    Form2& outputWindow() { return *output_; }
    PaymentsController& payments() { return *payments_; }
    ReportsCommands& reports() { return *reportsCommands_; }
    reports::PeriodReportsCommands& periodReports() { return *periodReports_; }
    CentralExchange& exchange() { return *exchange_; }
    PinpadOperations& pinpad() { return *pinpad_; }
    SiteReplication& replication() { return *replication_; }
    payment::PaymentEntryCommands& paymentEntry() { return *paymentEntry_; }
    admin::AdminCommands& admin() { return *adminCommands_; }
    // The pinpad's server objects (the emulator's factory with driver settings of a test or the soak).
    PinpadServerFactory& pinpadServer() { return *pinpadServer_; }
    // What F8 moves money and deletes through: the register, the pinpad, the central server.
    CancellationDevices& cancellationDevices();
    // The storing step of "OK -->" in the payment parameters window of a visit.
    void setPaymentStoring(payment::PaymentStoring* storing);

    // Start-up; run by the main window's first activation.
    Startup::Outcome start();
    std::optional<Startup::Outcome> outcome() const { return outcome_; }
    bool loggedIn() const { return !ws_.cur_oper_nom.isEmpty(); }
    // Shows the login window; true when a user logged in.
    bool showLogin();
    // The end of work after "Закрыть программу?" was answered Yes.
    void closeDown();
    // The status bar's exchange panels: the connection state and the requests waiting to be sent.
    void showExchangeState(bool online, int pending);

private:
    WorkFolder folder_;
    WorkingState ws_;
    MenuState menus_;
    Notices notices_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<DbUtils> utils_;
    std::unique_ptr<QtUserDialogs> ownDialogs_;
    UserDialogs* dialogs_;
    std::unique_ptr<CommandRegistry> commands_;
    std::unique_ptr<FiscalRegisterSession> reg_;
    std::unique_ptr<StatusRefresh> status_;
    std::unique_ptr<ShiftOperationsService> shifts_;
    std::unique_ptr<ChangeDepartment> change_;
    std::unique_ptr<Form1> window_;
    std::unique_ptr<Form2> output_;
    std::unique_ptr<CentralExchange> exchange_;
    std::unique_ptr<SiteReplication> replication_;
    std::unique_ptr<ExchangeCommands> exchangeCommands_;
    std::unique_ptr<TransferCommands> transferCommands_;
    std::unique_ptr<UpdateCommands> updateCommands_;
    std::unique_ptr<PinpadServerFactory> pinpadServer_;
    std::unique_ptr<CardOperationJournal> cardJournal_;
    std::unique_ptr<PinpadOperations> pinpad_;
    std::unique_ptr<PinpadReports> pinpadReports_;
    std::unique_ptr<CardCommands> cardCommands_;
    std::unique_ptr<CancellationDevices> cancellation_;
    std::unique_ptr<PaymentsController> payments_;
    std::unique_ptr<RegisterCommands> registerCommands_;
    std::unique_ptr<ReportSelectionSource> reportSelection_;
    std::unique_ptr<ReportsCommands> reportsCommands_;
    std::unique_ptr<ShellCommands> shellCommands_;
    std::unique_ptr<exporting::RegistryExportCommands> registryExportCommands_;
    std::unique_ptr<admin::AdminCommands> adminCommands_;
    std::unique_ptr<ProvidersEditorAdapter> providersEditor_;
    std::unique_ptr<import::DirectoryImportCommands> directoryImports_;
    std::unique_ptr<import::ProviderImportCommands> providerImports_;
    std::unique_ptr<exporting::AccountingExportCommands> accountingCommands_;
    std::unique_ptr<reports::PeriodReportsCommands> periodReports_;
    std::unique_ptr<payment::Form31Identification> identification_;
    std::unique_ptr<net::CurlHttpClient> gatewayHttp_;
    std::unique_ptr<payment::ProviderGateway> gateway_;
    std::unique_ptr<payment::ProviderCheck> providerCheck_;
    std::unique_ptr<payment::PaymentStore> storing_;
    std::unique_ptr<payment::PaymentEntryCommands> paymentEntry_;
    std::unique_ptr<Startup> startup_;
    Options options_;
    std::optional<Startup::Outcome> outcome_;
};

} // namespace kvp::app
