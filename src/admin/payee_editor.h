#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>
#include "admin/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::admin {

// One payee (ORGN) by column name, texts (empty for NULL).
struct PayeeRecord {
    QMap<QString, QString> v;
    QString operator[](const char* column) const { return v.value(QString::fromLatin1(column)); }
};

// The payees (ORGN) and their links to providers (ORG_SRV). Every user may add a payee and link one to a
// provider; changing or deleting a payee and deleting a link is the administrator's. A payee that payment
// orders, accounts or links name is not deleted. Each change commits once, with its journal rows and, on the
// main server, the replication message of a deletion.
class PayeeEditor {
public:
    PayeeEditor(Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs);

    static constexpr const char* kAllSql =
        "SELECT null,ORGN.KOD_ORG,SPAYEE||' ('||ACC||')', INN FROM ORGN ORDER BY SPAYEE,DEF_ORG DESC;";
    static constexpr const char* kServiceSql =
        "SELECT ORG_SRV.LNK_ID,ORGN.KOD_ORG,SPAYEE,PAYEE, INN FROM ORGN INNER JOIN ORG_SRV ON "
        "ORG_SRV.KOD_ORG=ORGN.KOD_ORG WHERE ORG_SRV.KOD_SRV=:KOD_SRV ORDER BY SPAYEE;";
    // "Добавить из списка": the payees not linked to the service.
    static constexpr const char* kCandidatesSql =
        "SELECT KOD_ORG,INN,PAYEE FROM ORGN\nWHERE KOD_ORG NOT IN \n(SELECT KOD_ORG FROM ORG_SRV WHERE KOD_SRV=:KOD_SRV)\n"
        "ORDER BY PAYEE";
    static constexpr const char* kMissing = "Не заполнены реквизиты получателя!";

    // Throws DbError; an unknown code gives an empty record.
    PayeeRecord load(const QString& kodOrg);
    // "Связанные поставщики": the names of the services linked to the payee. Throws DbError.
    QStringList linkedServices(const QString& kodOrg);
    // The bank by its identifier: (name, correspondent account); by its correspondent account: (name,
    // identifier). Both empty for an unknown bank. Throws DbError.
    std::pair<QString, QString> bankByBik(const QString& bik);
    std::pair<QString, QString> bankByCacc(const QString& cacc);

    // "Новая запись": the new payee's code, or nothing. The payee is linked to `service` when it is given,
    // else to the only payable service when there is exactly one.
    std::optional<QString> insert(const PayeeRecord& r, const QString& service);
    bool save(const QString& kodOrg, const PayeeRecord& r);
    // "Удалить" after the question; refused for a payee that others name.
    bool remove(const QString& kodOrg);
    // "Добавить из списка" and the payment window's choice: links a payee to a service.
    bool link(const QString& kodOrg, const QString& kodSrv);
    // Delete in the payees of a service: the link only, after "Удалить запись <LNK_ID>?".
    bool unlink(const QString& lnkId);

private:
    QString missing(const PayeeRecord& r) const;

    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
};

// The payment groups (SRV_GRP): two levels, a subgroup's parent is a top-level group.
struct GroupRecord {
    QString kod, name, prim, parent; // parent: KOD_ANC, empty for a top-level group
};

class GroupEditor {
public:
    GroupEditor(Database& db, DbUtils& utils, UserDialogs& dialogs);

    static constexpr const char* kListSql =
        "SELECT KOD_GRP,NAM_GRP, (SELECT NAM_GRP FROM SRV_GRP AS SRC  WHERE SRC.KOD_GRP=SRV_GRP.KOD_ANC) AS GRUPPA "
        "FROM SRV_GRP ORDER BY GRUPPA,NAM_GRP";

    // Throws DbError.
    GroupRecord load(const QString& kod);
    // "Входит в группу": the top-level groups other than `kod` (code, name). Throws DbError.
    std::vector<std::pair<QString, QString>> parents(const QString& kod);

    bool insert(const GroupRecord& r);
    bool save(const QString& kod, const GroupRecord& r);
    // After the question; refused for a group that services or subgroups name.
    bool remove(const QString& kod);

private:
    QString refusal(const QString& kod, const GroupRecord& r);

    Database& db_;
    DbUtils& utils_;
    UserDialogs& dialogs_;
};

} // namespace kvp::admin
