#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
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
class Progress;
class UserDialogs;
}

namespace kvp::admin {

// One payable service with its commission service as the providers editor shows it. `v` holds the payable
// service's columns by name as texts (empty for NULL); the three commission figures, the box "Внутр.
// комиссия" and the commission service's account, document type and cash symbol are kept beside it.
struct ProviderRecord {
    QMap<QString, QString> v;
    QString komis, minSum, maxSum; // as typed
    bool internal = false;
    QString comAccount, comTdoc, comKsym;
    QByteArray logo; // a JPEG stream; empty for none

    QString operator[](const char* column) const { return v.value(QString::fromLatin1(column)); }
};

// An entry of one of the editor's lists: the stored code and the text shown.
using ListEntry = std::pair<QString, QString>;

// The providers and their commission services (SERVICE). Only the administrator (role "0") changes them;
// "Новая запись" is also open to whoever may add providers. Every change runs in one transaction with its
// journal rows: the figures are checked before anything is written, both rows are written and committed
// together, Save and Delete act on the codes as loaded, and a provider that payments or accounts name is
// not deleted (the administrator is offered to block it).
class ProviderEditor {
public:
    ProviderEditor(Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs);

    static constexpr const char* kTemplate = "000";
    static constexpr const char* kListSql =
        "SELECT KOD_SRV,SERVICE.PRIM,PODR,BLK,"
        "(SELECT NAM_GRP FROM SRV_GRP AS SRC WHERE SRC.KOD_GRP=SRV_GRP.KOD_ANC) AS GRUPPA,NAM_GRP "
        "FROM SERVICE LEFT JOIN SRV_GRP ON SERVICE.KOD_GRP=SRV_GRP.KOD_GRP "
        "WHERE IS_K='0' AND KOD_SRV<>'000' ORDER BY GRUPPA,NAM_GRP,PRIM;";

    // The lists of the editor; each throws DbError. Departments: "*" (NULL) first; document types:
    // "отсутствует" (NULL) first; groups: "parent -> child" or the top-level name.
    std::vector<ListEntry> departments();
    std::vector<ListEntry> groups();
    std::vector<ListEntry> documentTypes();

    // The provider and its commission service; throws DbError. An unknown code gives an empty record. A
    // stored logo that is not a JPEG is logged and left out.
    ProviderRecord load(const QString& kodSrv);

    // "Загрузить": the file's bytes when it holds a JPEG picture; otherwise the error is logged and nothing
    // is returned.
    std::optional<QByteArray> readLogo(const QString& path);

    // The commission service's texts rebuilt from the editor.
    static QString commissionPrim(const ProviderRecord& r);
    static QString commissionPrim1(const ProviderRecord& r);
    // The first figure that is not a number: "Неверное значение в поле "<caption>""; empty when all are.
    static QString check(const ProviderRecord& r);

    // "Сохранить" of the provider loaded as (kodSrv, kodK).
    bool save(const QString& kodSrv, const QString& kodK, const ProviderRecord& r);
    // "Новая запись": two new codes from kod_gen; the (provider, commission) codes, or nothing.
    std::optional<std::pair<QString, QString>> insert(const ProviderRecord& r);
    // "Удалить" of the provider loaded as (kodSrv, kodK), after the question; a provider in use is offered
    // to be blocked instead. True when something changed (deleted or blocked).
    bool remove(const QString& kodSrv, const QString& kodK);
    // "Очистить справочник л/с": the service's accounts that no payment names; the (removed, kept) counts,
    // or nothing when cancelled or failed.
    std::optional<std::pair<qint64, qint64>> clearAccounts(const QString& kodSrv, Progress* progress);

    // "Добавить поставщика": a user who may add providers makes new ones but changes nothing else.
    bool addAllowed = false;

    // Accounts deleted while clearing between two moves of the gauge.
    static constexpr int kClearChunk = 10000;

private:
    QMap<QString, QVariant> payableParams(const ProviderRecord& r) const;
    QMap<QString, QVariant> commissionParams(const ProviderRecord& r) const;

    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
};

} // namespace kvp::admin
