/*
 * Wires the registry export menu command to its window and runs the actions the window's buttons
 * ask for: exporting the registries of a date, mailing them, the accounting exports and the lists
 * of past runs. openWindow reads the "centpko" setting, builds the window and points its callbacks
 * at this object's members. exportRegistries may first ask for a shift selection, then runs a
 * RegistryExport and shows its protocol in the shared output window. The `accounting`,
 * `showWindow` and `workingDate` hooks are each checked before use, with a fallback when empty.
 */
#include "export/registry_export_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/named_settings.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/transaction_scope.h"
#include "export/accounting_export_commands.h"
#include "export/registry_export.h"
#include "export/registry_export_window.h"
#include "export/registry_mailer.h"
#include "export/shift_choice.h"
#include "export/shift_choice_window.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "widgets/list_window.h"
#include "widgets/list_window_logic.h"
#include "widgets/output_window.h"
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {
const QString kCaption = QStringLiteral("Прием платежей");
} // namespace

RegistryExportCommands::RegistryExportCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log,
                                               const Clock& clock, UserDialogs& dialogs, widgets::Form2& output,
                                               Notices& notices, CommandRegistry& commands, QWidget* parent)
    : ws_(ws), db_(db), utils_(utils), log_(log), clock_(clock), dialogs_(dialogs), output_(output),
      notices_(notices), commands_(commands), parent_(parent)
{
}

void RegistryExportCommands::install(CommandRegistry& c)
{
    // The lambda captures `this`, so this object must outlive the command registry's binding.
    c.bind(menu::RegistryExport, [this] { openWindow(); });
}

void RegistryExportCommands::openWindow()
{
    QString centpko;
    // The read runs inside commit_or_rollback so that its transaction is closed before the window
    // opens.
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка чтения настроек: "),
                       [&] { centpko = NamedSettings::value(db_, QStringLiteral("centpko")); });
    // Only the exact value "1" turns the window's flag on; any other value, empty included, passes
    // false.
    Form41 w([this] { return clock_.today(); }, centpko == QLatin1String("1"), parent_);
    // `w` is captured by reference, so this callback is valid only while the window shows, inside
    // this function.
    w.exportRegistries = [this, &w](const QDate& d) { exportRegistries(d, &w); };
    w.sendRegistries = [this] { sendRegistries(); };
    // the accounting export of the window's date; without one it says it is not available
    w.exportPko = [this](const QDate& d) {
        if (accounting)
            accounting->exportPko(d);
        else
            dialogs_.message(QString::fromUtf8(CommandRegistry::kUnavailable), kCaption);
    };
    w.exportOrders = [this](const QDate& d) {
        if (accounting)
            accounting->exportOrders(d);
        else
            dialogs_.message(QString::fromUtf8(CommandRegistry::kUnavailable), kCaption);
    };
    w.showOrderRuns = [this] { commands_.run(QString::fromLatin1(menu::BisExports)); };
    w.showRegistryRuns = [this] { commands_.run(QString::fromLatin1(menu::RsExpRuns)); };
    if (showWindow)
        showWindow(w);
    else
        w.exec();
}

void RegistryExportCommands::exportRegistries(const QDate& date, QWidget* parent)
{
    std::optional<QStringList> shifts;
    if (ws_.extexp2) {
        ShiftChoice choice;
        try {
            // The load is committed to end its read transaction; a DbError rolls it back and shows
            // its text instead of asking for shifts.
            choice.load(db_, date);
            db_.main().commit();
        } catch (const DbError& e) {
            db_.main().rollback();
            dialogs_.message(e.userText(), kCaption, UserDialogs::Icon::Error);
            return;
        }
        // A cancelled choice (no value) ends here without exporting anything.
        shifts = ShiftChoiceWindow::choose(choice, parent);
        if (!shifts)
            return;
    }
    // Without the hook, today's clock date becomes the working date written as "<<dt>>" in headers
    // and footers.
    const QDate working = workingDate ? workingDate() : clock_.today();
    RegistryExport exporter(db_, log_, clock_, {ws_.work_folder, working});
    const ExportResult r = exporter.run(date, shifts);
    // Emitted even when the run ended with an error, since the groups booked before the failing
    // one stay booked.
    emit notices_.listsChanged();
    output_.clear();
    output_.addLines(r.protocol);
    // The error is shown before the output window, which still lists the protocol up to the
    // failure.
    if (!r.error.isEmpty())
        dialogs_.message(r.error, kCaption, UserDialogs::Icon::Error);
    output_.exec();
}

void RegistryExportCommands::sendRegistries()
{
    RegistryMailer mailer(db_, log_, clock_);
    const MailResult r = mailer.send();
    // A mailer result with an error shows only the error; otherwise its message is shown as plain
    // information.
    if (!r.error.isEmpty())
        dialogs_.message(r.error, kCaption, UserDialogs::Icon::Error);
    else
        dialogs_.message(r.message, kCaption);
}

} // namespace kvp::exporting
