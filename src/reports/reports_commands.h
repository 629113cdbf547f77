#pragma once
#include "reports/cash_certificate.h"
#include "reports/registry_workbook.h"
#include "reports/shift_registry.h"
#include "reports/tape_certificate.h"
#include <QString>
#include <functional>
#include "reports/namespaces.h"

namespace kvp::base {
class CommandRegistry;
class Notices;
}

namespace kvp::util {
class UserDialogs;
}

namespace kvp::widgets {
class Form2;
}

namespace kvp::reports {

// The shift documents of the menu "Реестр" (and "Кассовая справка" under "Регистратор"): the cash
// certificate on screen and on tape, the shift registry as text and as a workbook. The selection comes
// from the main window's tool bar through ReportSelectionSource.
class ReportsCommands {
public:
    ReportsCommands(WorkingState& ws, Database& db, FiscalRegisterSession& reg, Form2& output, Log& log, Clock& clock,
                    UserDialogs& dialogs, Notices& notices, ReportSelectionSource& selection);

    // Binds CashCert, RegisterCashCert, CashCertReceipt, ShiftRegistry1 and ShiftRegistry2.
    void install(CommandRegistry& commands);

    // The certificate the shift operations print after a close on the Windows printer.
    TapeCertificate& tapeCertificate() { return tape_; }

    // Each fills the output window and returns true when it is to be shown (the commands then show it).
    bool cashCertificate();
    bool textRegistry();
    void tapeCertificateCommand();
    // Writes the workbook under the work folder's "exp_exc" and opens it; returns its path (empty on failure).
    QString spreadsheetRegistry();

    // Opens a file with the desktop's default application; false when there is none.
    std::function<bool(const QString& path)> openFile;
    // Shows the output window modally (the program's window; tests replace it).
    std::function<void()> showOutput;

private:
    void fail(const QString& what, const std::exception& e);

    WorkingState& ws_;
    Database& db_;
    Form2& output_;
    Log& log_;
    Clock& clock_;
    UserDialogs& dialogs_;
    Notices& notices_;
    ReportSelectionSource& selection_;
    CashCertificate cash_;
    TapeCertificate tape_;
    ShiftRegistry registry_;
    RegistryWorkbook workbook_;
};

} // namespace kvp::reports
