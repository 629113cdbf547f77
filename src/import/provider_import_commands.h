#pragma once
#include "import/provider_import.h"
#include <QString>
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

// "Импорт данных": runs the provider import over the work folder's "imp" with the main window's gauge
// (file name and progress in the tool bar); Escape asks "Прервать импорт?". Ends with one message of
// every file's summary and reopens the payment list.
class ProviderImportCommands {
public:
    ProviderImportCommands(WorkingState& ws, Database& db, Log& log, UserDialogs& dialogs, Progress& progress,
                           Notices& notices);

    void install(CommandRegistry& commands);
    void importData();

    ProviderImport& importer() { return import_; }

private:
    // Lets the window answer (input other than Escape is dropped while the import runs); true when the
    // person pressed Escape and confirmed.
    bool stopAsked();

    WorkingState& ws_;
    UserDialogs& dialogs_;
    Notices& notices_;
    ProviderImport import_;
};

} // namespace kvp::import
