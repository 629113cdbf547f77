#pragma once
#include "exchange/namespaces.h"

class QWidget;

namespace kvp::base {
class CommandRegistry;
class Notices;
}

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::widgets {
class Form2;
}

namespace kvp::exchange {

// The administrator's update commands: "Обновить ЕХЕ у пользователей" (the running program offered to the
// site's desks), "SQL скрипт" and "Выполненные скрипты".
class UpdateCommands {
public:
    UpdateCommands(Database& db, Log& log, Clock& clock, UserDialogs& dialogs, Form2& output, Notices& notices,
                   QWidget* parent = nullptr);

    void install(CommandRegistry& commands);

    void publishProgram();
    void sqlScript();
    void executedScripts();

private:
    Database& db_;
    Log& log_;
    Clock& clock_;
    UserDialogs& dialogs_;
    Form2& output_;
    Notices& notices_;
    QWidget* parent_;
};

} // namespace kvp::exchange
