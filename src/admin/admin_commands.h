#pragma once
#include <QString>
#include <functional>
#include "admin/namespaces.h"

class QDialog;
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
class Log;
class UserDialogs;
}

namespace kvp::admin {

class TableBrowser;

// The administration's menu commands: the table browser's ten lists ("Клиенты", "Адреса", "Лицевые
// счета", "Справочник террористов", "Дополнительные реквизиты получателей", "Наименование полей",
// "Настройки экспорта реестров", "Настройки импорта данных поставщиков", "Рейсы экспорта реестров",
// "Настройки SMTP"). Only the administrator (role "0") changes them; every other role views them.
class AdminCommands {
public:
    AdminCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs, Notices& notices,
                  QWidget* parent);
    ~AdminCommands();
    AdminCommands(const AdminCommands&) = delete;
    AdminCommands& operator=(const AdminCommands&) = delete;

    void install(CommandRegistry& commands);
    // Opens the list window of a table with the menu item's caption.
    void browse(const QString& table, const QString& caption);
    bool mayChange() const;
    // "Операторы", "Настройки выгрузки", "Настройки".
    void operators();
    void departments();
    void namedSettings();

    // Runs a window modally (tests replace it to drive the window).
    std::function<void(QDialog&)> showWindow;

private:
    bool openRecord(TableBrowser& browser, const QString& mode, int row, QWidget* parent);

    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
    Notices& notices_;
    QWidget* parent_;
};

} // namespace kvp::admin
