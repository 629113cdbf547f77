/*
 * Binds the four directory commands of the menu to DirectoryImport. Each command opens the file
 * dialog in the working state's work folder on its own entry of the data file filters, passes the
 * chosen path to the matching import method, then shows the result's message and emits
 * listsChanged. An empty path from the dialog ends the command with nothing loaded, shown or
 * emitted.
 */
#include "import/directory_import_commands.h"
#include "base/data_file_filters.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "util/user_dialogs.h"

namespace kvp::import {

DirectoryImportCommands::DirectoryImportCommands(WorkingState& ws, Database& db, Log& log, const Clock& clock,
                                                 UserDialogs& dialogs, Progress& progress, Notices& notices)
    : ws_(ws), dialogs_(dialogs), notices_(notices), import_(db, log, clock, progress)
{
}

void DirectoryImportCommands::install(CommandRegistry& commands)
{
    commands.bind(menu::ImportBanks, [this] { importBanks(); });
    commands.bind(menu::ImportKladr, [this] { importKladr(); });
    commands.bind(menu::ImportTerrorists, [this] { importTerrorists(); });
    commands.bind(menu::ImportOktmo, [this] { importOktmo(); });
}

QString DirectoryImportCommands::chooseFile(const QString& caption, int entry)
{
    // The commands below use entries 1 to 4 in turn: banks, KLADR, terrorists, OKTMO.
    return dialogs_.openFileName(caption, ws_.work_folder, data_file_filter(), data_file_filter_entry(entry));
}

void DirectoryImportCommands::finish(const DirectoryImportResult& result)
{
    // A result that did not replace the directory gets the warning icon; listsChanged is emitted
    // in both cases, even when nothing was replaced.
    dialogs_.message(result.message, QString(),
                     result.replaced ? UserDialogs::Icon::Information : UserDialogs::Icon::Warning);
    emit notices_.listsChanged();
}

void DirectoryImportCommands::importBanks()
{
    const QString file = chooseFile(QStringLiteral("Импорт справочника банков"), 1);
    if (!file.isEmpty())
        finish(import_.importBanks(file));
}

void DirectoryImportCommands::importKladr()
{
    const QString file = chooseFile(QStringLiteral("Импорт КЛАДР"), 2);
    if (!file.isEmpty())
        finish(import_.importKladr(file));
}

void DirectoryImportCommands::importTerrorists()
{
    const QString file = chooseFile(QStringLiteral("Импорт справочника террористов"), 3);
    if (!file.isEmpty())
        finish(import_.importTerrorists(file));
}

void DirectoryImportCommands::importOktmo()
{
    const QString file = chooseFile(QStringLiteral("Импорт ОКТМО"), 4);
    if (!file.isEmpty())
        finish(import_.importOktmo(file));
}

} // namespace kvp::import
