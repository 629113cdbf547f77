/*
 * Wires the shift-document menu commands to four report builders: the cash certificate, the tape
 * certificate, the text registry and the workbook registry. Each command reads the tool bar
 * selection from ReportSelectionSource when it runs. Screen documents use the shared output
 * window, which is cleared, filled and then shown through showOutput only when building succeeded.
 * Exceptions from a builder go to fail, which logs them and shows an error dialog, so no command
 * lets an exception out. openFile and showOutput are public function members that the constructor
 * fills with defaults and that can be replaced.
 */
#include "reports/reports_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/db_error.h"
#include "reports/report_files.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "widgets/output_window.h"
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include "reports/namespaces.h"

namespace kvp::reports {

ReportsCommands::ReportsCommands(WorkingState& ws, Database& db, FiscalRegisterSession& reg, Form2& output, Log& log,
                                 Clock& clock, UserDialogs& dialogs, Notices& notices, ReportSelectionSource& selection)
    : ws_(ws), db_(db), output_(output), log_(log), clock_(clock), dialogs_(dialogs), notices_(notices),
      selection_(selection), cash_(ws, db, reg, log, clock), tape_(ws, db, reg, log, clock), registry_(ws, db, clock),
      workbook_(ws, db, clock)
{
    // QDesktopServices::openUrl returns false when no application takes the file, and
    // spreadsheetRegistry then falls back to a message.
    openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    // Captures this, so the output window must outlive every bound command.
    showOutput = [this] { output_.exec(); };
}

void ReportsCommands::install(CommandRegistry& c)
{
    // CashCert and RegisterCashCert share this lambda, so both menu entries do exactly the same
    // thing.
    const auto screen = [this] {
        if (cashCertificate())
            showOutput();
    };
    c.bind(menu::CashCert, screen);
    c.bind(menu::RegisterCashCert, screen);
    c.bind(menu::CashCertReceipt, [this] { tapeCertificateCommand(); });
    c.bind(menu::ShiftRegistry1, [this] {
        if (textRegistry())
            showOutput();
    });
    // The workbook is opened in its own application, so the output window is not shown.
    c.bind(menu::ShiftRegistry2, [this] { spreadsheetRegistry(); });
}

void ReportsCommands::fail(const QString& what, const std::exception& e)
{
    // A DbError's own message is preferred; any other exception falls back to what(), read as
    // UTF-8.
    const auto* db = dynamic_cast<const DbError*>(&e);
    const QString text = db ? db->message() : QString::fromUtf8(e.what());
    log_.writelog(what + QStringLiteral(", ошибка: ") + text);
    dialogs_.message(what + QStringLiteral(": ") + text, QString(), UserDialogs::Icon::Error);
}

bool ReportsCommands::cashCertificate()
{
    QStringList lines;
    try {
        // The selection is read on every call, so tool bar changes made since the last command
        // take effect.
        lines = cash_.lines(selection_.reportSelection());
    } catch (const std::exception& e) {
        fail(QStringLiteral("Кассовая справка"), e);
        return false;
    }
    // Emitted only on success; after a failure the output window keeps its previous lines.
    emit notices_.registerStateChanged(false, true);
    output_.clear();
    output_.addLines(lines);
    return true;
}

void ReportsCommands::tapeCertificateCommand()
{
    QString nom;
    try {
        nom = tape_.shiftFor(selection_.reportSelection());
    } catch (const std::exception& e) {
        fail(QStringLiteral("Кассовая справка на чеке"), e);
        return;
    }
    // An empty number means shiftFor found neither a chosen, a working nor a closed shift of this
    // cashier.
    if (nom.isEmpty()) {
        dialogs_.message(QStringLiteral("Нет смены, по которой можно напечатать кассовую справку."));
        return;
    }
    // print catches and logs its own failures, so a failed print is not reported here.
    tape_.print(nom);
}

bool ReportsCommands::textRegistry()
{
    QStringList lines;
    try {
        lines = registry_.lines(selection_.reportSelection());
    } catch (const std::exception& e) {
        fail(QStringLiteral("Реестр платежей"), e);
        return false;
    }
    output_.clear();
    output_.addLines(lines);
    return true;
}

QString ReportsCommands::spreadsheetRegistry()
{
    const ReportSelection sel = selection_.reportSelection();
    RegistryWorkbook::Book book;
    try {
        book = workbook_.read(sel);
    } catch (const std::exception& e) {
        fail(QStringLiteral("Реестр платежей"), e);
        return QString();
    }
    const QString folder = QDir(ws_.work_folder).filePath(QStringLiteral("exp_exc"));
    // An invalid day falls back to the clock's today, so the name is "reestr_" plus that day as
    // ddMMyyyy, and free_file_name picks an unused name with ".xlsx" in the folder.
    const QDate day = sel.day.isValid() ? sel.day : clock_.today();
    const QString path = free_file_name(folder, QStringLiteral("reestr_") + day.toString(QStringLiteral("ddMMyyyy")),
                                        QStringLiteral(".xlsx"));
    QString error;
    // An empty path from free_file_name is reported as a failure to create the folder.
    if (path.isEmpty())
        error = QStringLiteral("Не удалось создать папку ") + folder;
    else
        RegistryWorkbook::write(book, path, &error);
    if (!error.isEmpty()) {
        log_.writelog(QStringLiteral("Реестр платежей, ошибка: ") + error);
        dialogs_.message(error, QString(), UserDialogs::Icon::Error);
        return QString();
    }
    log_.writelog(QStringLiteral("Реестр платежей записан в файл ") + QDir::toNativeSeparators(path));
    // When opening is impossible, the cashier is told where the file went instead; the path is
    // returned either way.
    if (!openFile || !openFile(path))
        dialogs_.message(QStringLiteral("Реестр платежей сохранен в файл ") + QDir::toNativeSeparators(path));
    return path;
}

} // namespace kvp::reports
