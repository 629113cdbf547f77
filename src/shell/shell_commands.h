#pragma once
#include <QString>
#include <functional>
#include "shell/namespaces.h"

namespace kvp::base {
class CommandRegistry;
class Notices;
struct WorkingState;
}

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::startup {
class ChangeDepartment;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::widgets {
class Form2;
}

namespace kvp::shell {

class Form1;

// The main window's own commands: "Выход", "о программе", "Сменить подразделение", "Изменить пароль",
// the administrator's lists ("Журнал изменений", "Смены", "Выгрузки в БИС", "Работающие пользователи",
// "ОКАТО") and the "КБК" directory.
class ShellCommands {
public:
    ShellCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs, Form1& window,
                  Form2& output, ChangeDepartment& department, Notices& notices);

    void install(CommandRegistry& commands);

    // Central mode: the password change's request to the server (the exchange layer).
    std::function<void(const QString& command, const QString& params)> centralRequest;

    void changePassword();
    void showList(const QString& caption, const QString& sql);
    void showKbk();

private:
    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
    Form1& window_;
    Form2& output_;
    ChangeDepartment& department_;
    Notices& notices_;
};

} // namespace kvp::shell
