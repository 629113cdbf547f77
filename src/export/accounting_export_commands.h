#pragma once
#include <QDate>
#include <QString>
#include <functional>
#include "export/namespaces.h"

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
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::widgets {
class Form2;
}

namespace kvp::exporting {

struct AccountingDesk;
struct AccountingResult;
struct ExportFormat;

// The accounting export's commands: "Выгрузка в БИС" (cash documents of the main window's day), the
// registry window's "Выгрузить платежки" and "Выгрузить ПКО" (its own day), and the settings windows of
// the "Администрирование" menu. Each asks first; with a central server the day goes to the server instead.
class AccountingExportCommands {
public:
    AccountingExportCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, const Clock& clock,
                             UserDialogs& dialogs, widgets::Form2& output, Notices& notices, QWidget* parent);

    void install(CommandRegistry& commands);

    // The main window's working date and its shift choice ("%" every shift).
    std::function<QDate()> workingDate;
    std::function<QString()> chosenShift;
    // Hands a day ("DD.MM.YYYY") to the central server's payment export.
    std::function<void(const QString& date)> centralExport;
    // Runs a settings window modally (tests replace it to drive the window).
    std::function<void(QDialog&)> showWindow;

    // Cash documents of `date`: the main menu's "Выгрузка в БИС" (the working date) and the payments
    // report's button (the report's first date).
    void exportCashDocuments(const QDate& date);
    // Payment orders of `date` (the registry window's date).
    void exportOrders(const QDate& date);
    // The cash receipt workbook of `date` (the registry window's date).
    void exportPko(const QDate& date);

    // "Форматы выгрузки" (with its format, templates and template windows) and "Платежные документы"; the
    // administrator's only ("Настройки выгрузки", the departments with their export folders, is the
    // administration's department list).
    void showFormats();
    void showDocumentTypes();

private:
    AccountingDesk desk() const;
    // True when the day went to the central server (the run is the server's then).
    bool sentToServer(const QDate& date);
    void finish(const AccountingResult& r, bool pko);
    void run(QDialog& w);
    bool administrator();
    void showTemplates(const ExportFormat& f, QWidget* parent);

    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    const Clock& clock_;
    UserDialogs& dialogs_;
    widgets::Form2& output_;
    Notices& notices_;
    QWidget* parent_;
};

} // namespace kvp::exporting
