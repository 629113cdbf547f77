#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include "export/namespaces.h"

class QWidget;

namespace kvp::base {
class CommandRegistry;
class Notices;
struct WorkingState;
}

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::widgets {
class Form2;
}

namespace kvp::exporting {

class Form41;
class AccountingExportCommands;

// The registry export's commands: "Выгрузка реестров" opens Form41, its button "Рейсы экспорта реестров" runs that
// menu command (the table browser's list of the booked registries). The export shows its protocol in the output window and tells the main window's
// lists; the mailing reports "Отправлено N из M реестров.".
class RegistryExportCommands {
public:
    RegistryExportCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, const Clock& clock,
                           UserDialogs& dialogs, widgets::Form2& output, Notices& notices, CommandRegistry& commands,
                           QWidget* parent);

    void install(CommandRegistry& commands);

    // The main window's working date ("<<dt>>" of headers and footers); today when not set.
    std::function<QDate()> workingDate;
    // Runs a window modally (tests replace it to drive the window).
    std::function<void(Form41&)> showWindow;
    // The accounting export behind the window's "Выгрузить платежки" and "Выгрузить ПКО" (with the window's date).
    AccountingExportCommands* accounting = nullptr;

    void openWindow();
    // "Выгрузить реестры" for `date`: the shift choice when "extexp2" is on, the run, the protocol.
    void exportRegistries(const QDate& date, QWidget* parent);
    // "Отправить реестры".
    void sendRegistries();

private:
    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    const Clock& clock_;
    UserDialogs& dialogs_;
    widgets::Form2& output_;
    Notices& notices_;
    CommandRegistry& commands_;
    QWidget* parent_;
};

} // namespace kvp::exporting
