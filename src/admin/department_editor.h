#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>
#include "admin/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// One row of BIS as the editor "Настройки" shows it in department mode.
struct DepartmentRecord {
    QString podr, path, kassa, ipmsk, hdr, usr, expfmt_uid, chk_hdr, id, chkftr;
    bool noExternal = false; // "Не выгружать внешнюю комиссию"
    bool noInternal = false; // "Не выгружать внутреннюю комиссию"
};

// The departments ("Настройки выгрузки" and the editor in department mode). Save writes the row loaded,
// by the code it was loaded with; a code in use by users, shifts or payments is neither changed nor
// deleted. Each change is executed, journalled and committed at once.
class DepartmentEditor {
public:
    DepartmentEditor(Database& db, DbUtils& utils, UserDialogs& dialogs);

    static constexpr const char* kListSql = "SELECT PODR,PATH,KASSA,HDR FROM BIS ORDER BY PODR";

    // NOKOMIS from the two boxes ("3", "1", "2" or empty for NULL) and back.
    static QString nokomis(bool external, bool internal);
    static std::pair<bool, bool> nokomisBoxes(const QString& value);

    // The export formats: identifier and name, by name; throws DbError.
    std::vector<std::pair<QString, QString>> formats();
    // Throws DbError; an unknown code gives an empty record.
    DepartmentRecord load(const QString& podr);
    // "Сохранить" of the row loaded as `loaded`.
    bool save(const QString& loaded, const DepartmentRecord& r);
    bool insert(const DepartmentRecord& r);
    bool remove(const QString& podr);
    // Who uses a department code: "пользователи (2), смены (5)"; empty when nobody. Throws DbError.
    QString usedBy(const QString& podr);

private:
    QString check(const DepartmentRecord& r);
    bool write(const QString& sql, const DepartmentRecord& r, const QString& loaded);

    Database& db_;
    DbUtils& utils_;
    UserDialogs& dialogs_;
};

} // namespace kvp::admin
