#pragma once
#include <QString>
#include <functional>
#include <optional>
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
class Progress;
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

    // "Поставщики", "Добавить поставщика", "Получатели", "Группы платежей".
    void providers();
    void addProvider();
    void payees();
    void groups();
    // The providers editor on a service ("000" for the template); true when something changed.
    bool openProvider(const QString& kodSrv, bool addOnly, QWidget* parent);
    // The payees list of a service (all payees for an empty code). In the payment window's mode the chosen
    // or added payee is returned.
    std::optional<QString> openPayees(const QString& kodSrv, bool paymentMode, QWidget* parent);
    // The payment window's "+": the payees of the payment's service to choose from or add to.
    std::optional<QString> addPayee(const QString& kodSrv) { return openPayees(kodSrv, true, parent_); }

    // Runs a window modally (tests replace it to drive the window).
    std::function<void(QDialog&)> showWindow;
    // The providers editor's "Комиссия по подразделениям" and "Правила экспорта по кодам ш/к" on a service.
    std::function<void(const QString& kodSrv)> departmentCommissions;
    std::function<void(const QString& kodSrv)> barcodeRules;
    // The main window's gauge for clearing a provider's accounts.
    Progress* progress = nullptr;

private:
    void run(QDialog& w);
    void changed();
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
