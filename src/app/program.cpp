/*
 * Creates and wires every subsystem of the workstation. Services are built in dependency order and
 * joined through hook functions and the signals of notices_. Each command set is installed into
 * the single CommandRegistry, and the main window gets hooks for activation and closing. The first
 * activation calls start, which runs Startup and then reviews card and provider payments that were
 * never recorded. Closing calls closeDown, and the destructor resets its objects in a fixed order
 * before the remaining members are destroyed.
 */
#include "app/program.h"
#include "base/device_journal.h"
#include "card/card_commands.h"
#include "card/card_operation_journal.h"
#include "card/pinpad_emulator.h"
#include "card/pinpad_operations.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "exchange/central_exchange.h"
#include "exchange/exchange_commands.h"
#include "exchange/transfer_commands.h"
#include "exchange/site_replication.h"
#include "exchange/update_commands.h"
#include "admin/admin_commands.h"
#include "app/providers_editor_adapter.h"
#include "export/barcode_rules_window.h"
#include "payment/individual_commission_window.h"
#include "export/accounting_export_commands.h"
#include "export/registry_export_commands.h"
#include "import/directory_import_commands.h"
#include "import/provider_import_commands.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/register_commands.h"
#include "fiscal/shift_operations.h"
#include "fiscal/unprinted_receipts.h"
#include "payment/payment_entry_commands.h"
#include "payment/payment_parameters_actions.h"
#include "payment/provider_gateway.h"
#include "payment/provider_payments.h"
#include "base/device_journal.h"
#include "db/db_error.h"
#include "payment/payment_storing.h"
#include "net/curl_http_client.h"
#include "reports/period_reports_commands.h"
#include "reports/reports_commands.h"
#include "shell/fiscal_cancellation.h"
#include "shell/main_window.h"
#include "shell/payment_cancellation.h"
#include "shell/payments_controller.h"
#include "shell/shell_commands.h"
#include "startup/change_department.h"
#include "startup/department_window.h"
#include "payment/client_data_window.h"
#include "startup/login_logic.h"
#include "startup/login_window.h"
#include "startup/status_refresh.h"
#include "util/clock.h"
#include "util/log.h"
#include "widgets/enter_on_button.h"
#include "widgets/output_window.h"
#include "widgets/qt_user_dialogs.h"
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTimer>
#include "app/namespaces.h"

namespace kvp::app {

namespace {

// The shift documents' selection: the main window's tool bar as the payment list holds it.
class ToolBarSelection : public ReportSelectionSource {
public:
    explicit ToolBarSelection(PaymentsController& payments) : payments_(payments) {}
    // Reads the list's current shift, shift number and day when a report asks for them, not when
    // the object is made.
    ReportSelection reportSelection() const override
    {
        const PaymentList& l = payments_.list();
        return {l.current_shift, l.smena_nom, l.day};
    }

private:
    PaymentsController& payments_;
};

// The register's part of a cancellation, and the central server's deletion of a payment it knows.
class ProgramCancellationDevices : public FiscalCancellationDevices {
public:
    // Gives cancellation a single interface to the register session, the central server's deletion
    // and the pinpad's cancel.
    ProgramCancellationDevices(FiscalRegisterSession& session, CentralExchange& exchange, PinpadOperations& pinpad)
        : FiscalCancellationDevices(session), exchange_(exchange), pinpad_(pinpad)
    {
    }
    bool central_delete(const QString& uid) override { return exchange_.delpmnt(uid); }
    int pinpad_cancel(qint64 acq_id, qint64* new_acq_id) override { return pinpad_.pinpad_cancel(acq_id, new_acq_id); }

private:
    CentralExchange& exchange_;
    PinpadOperations& pinpad_;
};

// The pinpad's Z report at shift close, from the card layer.
class ProgramPinpadReports : public PinpadReports {
public:
    explicit ProgramPinpadReports(PinpadOperations& pinpad) : pinpad_(pinpad) {}
    int pinpad_z_report(QString& cheque) override { return pinpad_.pinpad_z_report(cheque); }

private:
    PinpadOperations& pinpad_;
};

} // namespace

// The order matters: the clock, log, database and dialogs come first because nearly every later
// object takes them by reference. Hooks that name later members, such as reg_ in portExists or
// window_ in the log hook, are lambdas that run only after construction.
Program::Program(WorkFolder folder, Options options) : folder_(std::move(folder)), options_(std::move(options))
{
    // ws_ is the workstation state that most services receive by reference and share.
    ws_.work_folder = folder_.path();
    if (QCoreApplication* app = QCoreApplication::instance())
        kvp::widgets::EnterOnButton::install(*app);
    // An injected clock or dialogs object is used without taking ownership; otherwise Program
    // makes one and owns it.
    if (options_.clock) {
        clock_ = options_.clock;
    } else {
        ownClock_ = std::make_unique<SystemClock>();
        clock_ = ownClock_.get();
    }
    log_ = std::make_unique<Log>(folder_.logFolder(), clock_);
    db_ = std::make_unique<Database>();
    utils_ = std::make_unique<DbUtils>(*db_, *log_);
    // The journal asks for the current operator's number at each write, reading it from ws_.
    utils_->setOperatorSource([this] { return ws_.cur_oper_nom; });
    if (options_.dialogs) {
        dialogs_ = options_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<QtUserDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    if (options_.executable.isEmpty())
        options_.executable = QCoreApplication::applicationFilePath();
    // The default port check asks reg_, which is created below; the lambda only runs later.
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
    // a log that cannot be written is told once, when the program is back in its event loop (the line
    // may come from the middle of a device operation)
    log_->onFailure = [this](const QString& reason) {
        // singleShot(0) moves the message into the event loop. With window_ as context, the
        // message is dropped if the window no longer exists.
        QTimer::singleShot(0, window_.get(), [this, reason] {
            dialogs_->message(reason, QStringLiteral("Прием платежей"), UserDialogs::Icon::Warning);
        });
    };
    if (ownDialogs_)
        ownDialogs_->setParent(window_.get());
    output_ = std::make_unique<Form2>(*log_, *dialogs_, QDir(folder_.path()).filePath(QStringLiteral("txt")),
                                      window_.get());
    change_->choose = [this](const QStringList& list) { return DepartmentWindow::choose(list, window_.get()); };
    change_->refreshLists = [this] { emit notices_.listsChanged(); };
    status_->setTitleListener([this](const QString& t) { window_->setWindowTitle(t); });

    // the central server and the site-to-site replication
    exchange_ = std::make_unique<CentralExchange>(ws_, *db_, *utils_, *log_, *clock_, *dialogs_, notices_);
    replication_ = std::make_unique<SiteReplication>(*db_, *utils_, *log_);

    // the pinpad: the bank's server (our emulator on this platform) behind the card operations
    pinpadServer_ = std::make_unique<PinpadEmulatorFactory>(folder_.path(), *clock_);
    cardJournal_ = std::make_unique<DbCardOperationJournal>(*db_, kvp::base::DeviceJournal::workstation(folder_.path()));
    pinpad_ = std::make_unique<PinpadOperations>(*db_, *log_, *pinpadServer_, *cardJournal_, ws_);
    pinpadReports_ = std::make_unique<ProgramPinpadReports>(*pinpad_);
    // Shift close reaches the pinpad's Z report through this adapter.
    shifts_->setPinpad(pinpadReports_.get());
    cancellation_ = std::make_unique<ProgramCancellationDevices>(*reg_, *exchange_, *pinpad_);
    payments_ = std::make_unique<PaymentsController>(*window_, ws_, *db_, *utils_, *log_, *dialogs_, *cancellation_);
    // After a payment change the register state is refreshed through notices, with force_open
    // false and printer_shift_state true.
    payments_->statusRefresh = [this] { emit notices_.registerStateChanged(false, true); };
    payments_->setRecordDevices(reg_.get(), &shifts_->reconciliation());
    // the payer's identity data ("Данные клиента", "Идентификация клиента")
    identification_ = std::make_unique<payment::Form31Identification>(*db_, *log_, *dialogs_, &notices_, window_.get());
    payments_->setClientIdentification(identification_.get());
    // a payment the register refunded before the program stopped is deleted when the journal finds it
    shifts_->reconciliation().setCompleter(QStringLiteral("refund"),
                                           [this](Transaction& tr, const DeviceEntry& e, QString& report) {
                                               PaymentCancellation::complete_refund(tr, *utils_, e, report);
                                           });
    payments_->goOnline = [this] { exchange_->goOnline(); };
    // Progress of the exchange queue is shown in the payment list's progress display.
    exchange_->queue().setProgress(&payments_->progress());

    // change notices
    QObject::connect(&notices_, &Notices::listsChanged, window_.get(), [this] { payments_->refresh(); });
    QObject::connect(&notices_, &Notices::registerStateChanged, window_.get(),
                     [this](bool force_open, bool printer_shift_state) {
                         status_->status_refresh(force_open, printer_shift_state);
                         payments_->showShiftStatus();
                     });
    QObject::connect(&notices_, &Notices::shiftClosed, window_.get(),
                     [this](const QString& smena_nom) { exchange_->updsm(smena_nom); });
    QObject::connect(&notices_, &Notices::exchangeBusy, window_.get(), [this](bool busy) {
        QLabel* panel = window_->statusPanel(1);
        panel->setText(busy ? QStringLiteral("Обмен данными") : QString());
        // repaint draws the label immediately instead of at the next event-loop pass, so the text
        // is visible while the exchange is running.
        if (busy)
            panel->repaint();
    });
    QObject::connect(&notices_, &Notices::exchangeStateChanged, window_.get(),
                     [this](bool online, int pending) { showExchangeState(online, pending); });

    // every subsystem's commands
    shellCommands_ = std::make_unique<ShellCommands>(ws_, *db_, *utils_, *log_, *dialogs_, *window_, *output_, *change_,
                                                     notices_);
    shellCommands_->install(*commands_);
    registerCommands_ = std::make_unique<RegisterCommands>(ws_, *reg_, *shifts_, *output_, *log_, *dialogs_, notices_,
                                                           window_.get());
    registerCommands_->install(*commands_);
    cardCommands_ = std::make_unique<CardCommands>(
        *pinpad_, *cardJournal_, *db_, *log_, *dialogs_,
        [this](const QStringList& lines) {
            // Card slips are printed by connecting the register, loading the lines into the
            // printer's document, printing and disconnecting again.
            reg_->fr_connect();
            FiscalPrinter* p = reg_->printer();
            p->document_lines = lines;
            p->print_text(false);
            reg_->fr_disconnect();
        },
        window_.get());
    cardCommands_->install(*commands_);
    reportSelection_ = std::make_unique<ToolBarSelection>(*payments_);
    reportsCommands_ = std::make_unique<ReportsCommands>(ws_, *db_, *reg_, *output_, *log_, *clock_, *dialogs_, notices_,
                                                         *reportSelection_);
    reportsCommands_->install(*commands_);
    // Shift close uses the reports' tape certificate; the destructor clears this pointer before
    // anything else.
    shifts_->setCashCertificate(&reportsCommands_->tapeCertificate());
    shellCommands_->centralRequest = [this](const QString& command, const QString& params) {
        exchange_->centralRequest(command, params);
    };
    exchangeCommands_ = std::make_unique<ExchangeCommands>(*exchange_, *replication_, *output_);
    exchangeCommands_->chosenDay = [this] { return window_->dayPicker()->date(); };
    exchangeCommands_->install(*commands_);
    // transfer files and the restore from the daily log
    transferCommands_ = std::make_unique<TransferCommands>(ws_, *db_, *utils_, *log_, *dialogs_, *exchange_);
    transferCommands_->workingDate = [this] { return window_->dayPicker()->date(); };
    transferCommands_->listsChanged = [this] { emit notices_.listsChanged(); };
    transferCommands_->install(*commands_);
    // program and schema updates
    updateCommands_ = std::make_unique<UpdateCommands>(*db_, *log_, *clock_, *dialogs_, *output_, notices_, window_.get());
    updateCommands_->install(*commands_);
    registryExportCommands_ = std::make_unique<exporting::RegistryExportCommands>(
        ws_, *db_, *utils_, *log_, *clock_, *dialogs_, *output_, notices_, *commands_, window_.get());
    registryExportCommands_->workingDate = [this] { return window_->dayPicker()->date(); };
    registryExportCommands_->install(*commands_);
    // the table browser, users, departments and settings
    adminCommands_ = std::make_unique<admin::AdminCommands>(ws_, *db_, *utils_, *log_, *dialogs_, notices_, window_.get());
    adminCommands_->install(*commands_);
    // the directory imports of "Администрирование"
    directoryImports_ = std::make_unique<import::DirectoryImportCommands>(ws_, *db_, *log_, *clock_, *dialogs_,
                                                                          payments_->progress(), notices_);
    directoryImports_->install(*commands_);
    // the provider data import of "Администрирование" ("Импорт данных")
    providerImports_ = std::make_unique<import::ProviderImportCommands>(ws_, *db_, *log_, *dialogs_,
                                                                        payments_->progress(), notices_);
    providerImports_->install(*commands_);
    // the accounting export: cash documents of the working day, Form41's payment orders and cash receipt workbook
    accountingCommands_ = std::make_unique<exporting::AccountingExportCommands>(
        ws_, *db_, *utils_, *log_, *clock_, *dialogs_, *output_, notices_, window_.get());
    accountingCommands_->workingDate = [this] { return window_->dayPicker()->date(); };
    accountingCommands_->chosenShift = [this] { return payments_->list().smena_nom; };
    accountingCommands_->centralExport = [this](const QString& date) { exchange_->pmntexp(date); };
    accountingCommands_->install(*commands_);
    // Set only once both exports exist, so the registry export can reach the accounting export.
    registryExportCommands_->accounting = accountingCommands_.get();
    // the period reports of "Реестр"; "Выгрузить платежки" runs the accounting export's cash documents
    periodReports_ = std::make_unique<reports::PeriodReportsCommands>(ws_, *db_, *output_, *log_, *clock_, *dialogs_,
                                                                      payments_->progress(), window_.get());
    periodReports_->workingDate = [this] { return window_->dayPicker()->date(); };
    periodReports_->exportCashDocuments = [this](const QDate& date) { accountingCommands_->exportCashDocuments(date); };
    periodReports_->install(*commands_);
    paymentEntry_ = std::make_unique<payment::PaymentEntryCommands>(ws_, *db_, *utils_, *log_, *clock_, *dialogs_, notices_,
                                                                     window_.get());
    // The payment entry reaches the central server, the register with its reconciliation, and the
    // pinpad through pointers to objects that Program owns.
    paymentEntry_->entry().setCentral(exchange_.get());
    paymentEntry_->entry().setRegister(reg_.get(), &shifts_->reconciliation());
    paymentEntry_->entry().setPinpad(pinpad_.get());
    // the site's rows go out before a visit and after it
    paymentEntry_->beforeVisit = [this] { replication_->replicate(); };
    paymentEntry_->afterVisit = [this] {
        replication_->replicate();
        emit notices_.registerStateChanged(false, true);
    };
    // the provider gateways ("Проверка", the online payment) and the storing of "OK -->"
    gatewayHttp_ = std::make_unique<net::CurlHttpClient>(net::HttpSettings{}, &payments_->progress());
    gateway_ = std::make_unique<payment::ProviderGateway>(*gatewayHttp_, *log_, *clock_);
    providerCheck_ = std::make_unique<payment::GatewayProviderCheck>(*gateway_);
    storing_ = std::make_unique<payment::PaymentStore>(*db_, ws_, *log_, *dialogs_, *clock_, gateway_.get());
    storing_->workDate = [this] { return window_->dayPicker()->date(); };
    // setPaymentStoring can later replace this store with another one.
    paymentEntry_->setStoring(storing_.get());
    paymentEntry_->setClientIdentification(identification_.get());
    paymentEntry_->setProviderCheck(providerCheck_.get());
    paymentEntry_->install(*commands_);
    // the providers, payees and groups: the editor opens the department commissions and barcode rules of a
    // service, and the payment window's "+" opens the payees of the payment's service
    adminCommands_->progress = &payments_->progress();
    // The commissions window runs modally, and its changes are announced as listsChanged.
    adminCommands_->departmentCommissions = [this](const QString& kodSrv) {
        payment::IndComisFrm w(*db_, *utils_, *dialogs_, window_.get());
        w.setOnChanged([this] { emit notices_.listsChanged(); });
        w.openFor(kodSrv);
        w.exec();
    };
    adminCommands_->barcodeRules = [this](const QString& kodSrv) {
        exporting::BarcodeRules rules(*utils_);
        exporting::BarcodeRulesWindow w(rules, *dialogs_, kodSrv, window_.get());
        w.changed = [this] { emit notices_.listsChanged(); };
        w.exec();
    };
    providersEditor_ = std::make_unique<ProvidersEditorAdapter>(*adminCommands_);
    paymentEntry_->setProvidersEditor(providersEditor_.get());

    window_->loggedIn = [this] { return loggedIn(); };
    // Stop and Restarted close the window through closeNow; CloseRequested uses the ordinary
    // close.
    window_->onFirstActivation = [this] {
        const Startup::Outcome o = start();
        if (o == Startup::Outcome::Stop || o == Startup::Outcome::Restarted)
            window_->closeNow();
        else if (o == Startup::Outcome::CloseRequested)
            window_->close();
    };
    // Every later activation refreshes the status and writes the result to the log.
    window_->onActivation = [this] { log_->writelog(status_->status_refresh(false, true)); };
    window_->onClosing = [this] { closeDown(); };
}

// Loads Qt's own Russian strings from Qt's translations folder. If loading fails, the translator
// is deleted and nothing is installed.
bool Program::installTranslations(QCoreApplication& app)
{
    auto* qt = new QTranslator(&app);
    if (!qt->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

Program::~Program()
{
    // the main window's hooks refer to this object
    shifts_->setCashCertificate(nullptr);
    // These objects are reset in this order, and the main window after them. The members not reset
    // here are destroyed afterwards by the usual rules.
    periodReports_.reset();
    reportsCommands_.reset();
    reportSelection_.reset();
    exchangeCommands_.reset();
    updateCommands_.reset();
    cardCommands_.reset();
    registryExportCommands_.reset();
    directoryImports_.reset();
    providerImports_.reset();
    accountingCommands_.reset();
    paymentEntry_.reset();
    storing_.reset();
    registerCommands_.reset();
    shellCommands_.reset();
    payments_.reset();
    identification_.reset();
    output_.reset();
    window_.reset();
}

// exchange_->getauth runs before the user list and getsrv after the choice. Success needs both an
// accepted dialog and loggedIn().
bool Program::showLogin()
{
    LoginLogic logic(ws_, *db_, *log_, folder_.userFile());
    logic.beforeUserList = [this] { exchange_->getauth(); };
    logic.afterChoice = [this] { exchange_->getsrv(); };
    LoginWindow w(logic, *dialogs_, window_.get());
    return w.exec() == QDialog::Accepted && loggedIn();
}

Startup::Outcome Program::start()
{
    // A new Startup is made on each call and wired to this object's services; outcome_ keeps its
    // result for later.
    startup_ = std::make_unique<Startup>(folder_, ws_, *db_, *utils_, *log_, *clock_, *dialogs_, *reg_, *shifts_,
                                         menus_, *status_);
    startup_->login = [this] { return showLogin(); };
    startup_->refreshLists = [this] { emit notices_.listsChanged(); };
    startup_->setDay = [this](const QDate& d) { payments_->setDay(d); };
    startup_->portExists = options_.portExists;
    startup_->executable = options_.executable;
    startup_->arguments = options_.arguments;
    startup_->startProgram = options_.startProgram;
    startup_->reconcileDevices = [this] {
        // The device journal is reconciled first, then unprinted receipts of committed visits are
        // printed.
        shifts_->reconciliation().reconcile();
        // a visit committed before the program stopped gets its receipts, each once
        UnprintedReceipts(*reg_, shifts_->reconciliation(), *db_, ws_, *log_, *dialogs_).run();
    };
    startup_->downloadProgram = [this](const QString& target) { return exchange_->downloadProgram(target); };
    outcome_ = startup_->run();
    // The timeout comes from ws_.exchange_timeout, clamped to 1..300 seconds. A value of 0 gives
    // 1000 ms, 45 gives 45000 ms and 1000 gives 300000 ms.
    gatewayHttp_->settings().totalTimeoutMs = qBound(1, ws_.exchange_timeout, 300) * 1000; // fr.ini "timeout="
    // card purchases the bank approved for visits that never got stored
    if (*outcome_ == Startup::Outcome::Ready && ws_.pinpad && db_->attached())
        cardCommands_->unrecorded().review();
    // online payments a provider may hold that no confirmed visit recorded
    if (*outcome_ == Startup::Outcome::Ready && db_->attached()) {
        // A database error in the provider review is written to the log and not shown, so start
        // still finishes. A role of "0" is passed to the review as true.
        try {
            base::DeviceJournal journal(*db_);
            payment::ProviderPayments(journal).review(*dialogs_, *log_, ws_.cur_role == QLatin1String("0"), ws_.cur_oper_nom);
        } catch (const db::DbError& e) {
            log_->writelog(QStringLiteral("Ошибка: ") + e.message());
        }
    }
    // The online queue is updated only when a central mode is set and the database is attached.
    if (!ws_.central_mode.isEmpty() && db_->attached())
        exchange_->queue().updonln();
    // The window is marked started only after the reviews have run.
    window_->setStarted(true);
    return *outcome_;
}

void Program::setPaymentStoring(payment::PaymentStoring* storing)
{
    paymentEntry_->setStoring(storing);
}

// The status panels change only when a central mode is set. For example, pending 3 shows "Не
// отправлено: 3", and pending 0 clears panel 1.
void Program::showExchangeState(bool online, int pending)
{
    if (ws_.central_mode.isEmpty())
        return;
    window_->statusPanel(2)->setText(online ? QStringLiteral("На связи") : QStringLiteral("Автономно"));
    window_->statusPanel(1)->setText(pending > 0 ? QStringLiteral("Не отправлено: ") + QString::number(pending) : QString());
}

// Replicates the site's rows and detaches the database. It then releases the register driver when
// is_atol holds for it and it is connected, and logs the end. Clearing cur_oper_nom makes the
// journal's operator source return empty afterwards.
void Program::closeDown()
{
    replication_->replicate();
    db_->detach();
    if (is_atol(ws_.fr_driver) && ws_.fr_connected)
        reg_->release_driver();
    log_->writelog(QStringLiteral("Завершение работы программы."));
    ws_.cur_oper_nom.clear();
}

CancellationDevices& Program::cancellationDevices() { return *cancellation_; }

} // namespace kvp::app
