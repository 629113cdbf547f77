#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include "admin/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// The named settings of the settings window "Настройки": all 37, read and written together. The values
// are texts by name; a flag "1" or "0"; "change" "0", "1" or "2". Saving writes every setting in one
// transaction (a setting without a row is written as empty text or "0"), journals it and reloads the
// working state's settings.
class SettingsEditor {
public:
    SettingsEditor(Database& db, DbUtils& utils, UserDialogs& dialogs);

    struct Setting {
        const char* name;
        const char* caption;
        bool flag;
        bool shown;
    };
    // In the order of saving.
    static const std::vector<Setting>& settings();

    // Throws DbError.
    QMap<QString, QString> load();
    // False after the message when a value is refused or the database fails (nothing is then written).
    bool save(const QMap<QString, QString>& values);

    // "change" from the two boxes and back.
    static QString change(bool afterEntry, bool afterReceipt);
    static std::pair<bool, bool> changeBoxes(const QString& value);

private:
    Database& db_;
    DbUtils& utils_;
    UserDialogs& dialogs_;
};

} // namespace kvp::admin
