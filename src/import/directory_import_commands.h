#pragma once
#include <QString>
#include "import/directory_import.h"
#include "import/namespaces.h"

namespace kvp::base {
class CommandRegistry;
class Notices;
struct WorkingState;
}

namespace kvp::util {
class UserDialogs;
}

namespace kvp::import {

// The directory commands of "Администрирование": "Импорт справочника банков", "Импорт КЛАДР",
// "Импорт справочника террористов" and "Импорт ОКТМО". Each opens the shared file dialog on its own
// entry of the filter list, loads the chosen file, shows one final message and reopens the payment list.
// Cancelling the dialog changes nothing.
class DirectoryImportCommands {
public:
    DirectoryImportCommands(WorkingState& ws, Database& db, Log& log, const Clock& clock, UserDialogs& dialogs,
                            Progress& progress, Notices& notices);

    void install(CommandRegistry& commands);

    void importBanks();
    void importKladr();
    void importTerrorists();
    void importOktmo();

    DirectoryImport& loader() { return import_; }

private:
    // The file chosen on entry `entry`; empty when the person cancels.
    QString chooseFile(const QString& caption, int entry);
    void finish(const DirectoryImportResult& result);

    WorkingState& ws_;
    UserDialogs& dialogs_;
    Notices& notices_;
    DirectoryImport import_;
};

} // namespace kvp::import
