#pragma once
#include <QDate>
#include <QString>
#include <functional>
#include "exchange/namespaces.h"

namespace kvp::base {
class CommandRegistry;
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

namespace kvp::exchange {

class CentralExchange;

// The four transfer file items of "Файл" and "Восстановить платежи из журнала": the choice of the file,
// the questions and the closing message around TransferFiles, PaymentsLoad and LogRestore. Everything but
// writing the payments file is the administrator's (role "0").
class TransferCommands {
public:
    TransferCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                     CentralExchange& central);

    void install(CommandRegistry& commands);

    // The main window's working date; today when unset.
    std::function<QDate()> workingDate;
    // The payment list is to be read again.
    std::function<void()> listsChanged;

    void exportPayments();
    void importPayments();
    void exportSettings();
    void importSettings();
    void restoreFromLog();

    static constexpr const char* kCentralQuestion = "Платежи из файла будут отправлены на центральный сервер. Продолжить?";
    static constexpr const char* kAdminOnly = "Команда доступна только администратору.";

private:
    bool admin();
    QString folder(const char* name) const;

    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
    CentralExchange& central_;
};

} // namespace kvp::exchange
