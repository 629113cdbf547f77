#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>
#include "admin/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
}

namespace kvp::admin {

// The two clean-ups of the client directory started from the settings window. Each merge or group is one
// transaction, journalled: a run that fails or is killed leaves the finished ones and undoes the current
// one, and a rerun goes on with what is left. Values are bound, never pasted.
class DirectoryCleanup {
public:
    DirectoryCleanup(Database& db, DbUtils& utils, Log& log);

    // "Сократить ФИО в БД". A client whose name has a short form is merged into the client of that short
    // (or of a fuller name at the same address) only when the two share a full address (code, house,
    // block, building and flat compared column by column) and the client has no identity documents;
    // otherwise renamed.
    struct NamePlan {
        QString id, fio, shortName, target; // target empty: renamed
    };
    std::vector<NamePlan> planNames();
    // "Будет объединено N клиентов, переименовано M"
    static QString preview(const std::vector<NamePlan>& plan);
    // Carries out a plan; false after a failure (logged; the merges done stay).
    bool shortenNames(const std::vector<NamePlan>& plan);

    // "Удалить дубли адресов": addresses of one client equal in code, house, block, building and flat
    // (NULL as empty) become one; in one building an address with an empty flat beside exactly one with a
    // flat becomes that one. The accounts move first; an address is deleted only after its accounts moved.
    // Returns the number of addresses deleted, -1 after a failure.
    int removeDuplicateAddresses();

    // Asked between clients or groups: false stops the run (the finished work stays).
    std::function<bool()> keepGoing;

private:
    bool shareAddress(const QString& a, const QString& b);
    bool hasDocuments(const QString& id);
    bool merge(const NamePlan& p);
    bool moveAddress(const QString& from, const QString& to);

    Database& db_;
    DbUtils& utils_;
    Log& log_;
};

} // namespace kvp::admin
