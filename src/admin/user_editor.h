#pragma once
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

// One row of OPERATOR as the user editor shows it; the password itself is never read.
struct UserRecord {
    QString oper_nom, oper, podr, comport, opendate, pswd, usrrol, smena_nom, usr, operdays;
    bool blk = false;
};

// The users of the workstation ("Операторы" and the editor "Настройки" in user mode). Each change is
// executed, journalled (the password hash masked) and committed at once. Sound rules over the plain
// statements: the role is "0" to "3"; a new password (always for a new user, when typed for a saved one)
// follows the rules of "Изменить пароль"; the shift's open date is only shown; nobody deletes, demotes or
// blocks himself or the last administrator; a user who has worked (shifts, payments, journal rows) is not
// deleted but may be blocked.
class UserEditor {
public:
    UserEditor(Database& db, DbUtils& utils, UserDialogs& dialogs, QString self);

    // The grid of "Операторы" (no password hashes).
    static constexpr const char* kListSql =
        "SELECT OPER_NOM,OPER,PODR,COMPORT,PSWD,OPENDATE,BLK,USRROL,SMENA_NOM,VRS FROM OPERATOR ORDER BY OPER";

    // Every department code for the list "Подразделение"; throws DbError.
    QStringList departments();
    // Throws DbError; an unknown user gives an empty record.
    UserRecord load(const QString& oper_nom);

    // "Сохранить": false after the message when refused or failed.
    bool save(const UserRecord& r, const QString& password);
    // "Новая запись": the new user's number in `r`; false after the message when refused or failed.
    bool insert(UserRecord& r, const QString& password);
    // "Удалить": asks first; a user who has worked is offered "Блокирован" instead.
    bool remove(const QString& oper_nom);

private:
    QString check(const UserRecord& r, const QString& password, bool passwordRequired);
    int administrators(const QString& except);
    bool write(const QString& sql, const QVariantMap& params, const std::vector<int>& masked, QString* returned = nullptr);

    Database& db_;
    DbUtils& utils_;
    UserDialogs& dialogs_;
    QString self_;
};

} // namespace kvp::admin
