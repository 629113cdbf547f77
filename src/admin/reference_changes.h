#pragma once
#include "db/database.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include <QString>
#include <QVariantMap>
#include "admin/namespaces.h"

namespace kvp::admin {

// Deletions of providers, payees and their links made on the main server travel to the other sites as
// replication messages: one RP row with the statements and one RP_SND row per unblocked site but the
// main server. Everything runs in the caller's transaction, which commits it with the deletion itself.
class DeletionReplication {
public:
    // "DELETE FROM <table> WHERE <column>='<key>'^&" with the key's quotes doubled.
    static QString statement(const QString& table, const QString& column, const QString& key);
    // This workstation is the main server ("0000") of more than one site. Throws DbError.
    static bool mainServer(Transaction& tr);
    // Queues `text` when this workstation is the main server; false when nothing was queued. Throws DbError.
    static bool queue(Transaction& tr, const QString& text);
};

// Reference data is changed by the administrator only: false, after telling the user so, for anyone else.
bool administrator(UserDialogs& dialogs);

// The first column of the first row of a statement as a number (0 for no row or NULL). Throws DbError.
qint64 count_of(Transaction& tr, const QString& sql, const QVariantMap& params = {});

// The row a change was to update is gone (another desk deleted it): the change is rolled back.
struct RowVanished {
    static constexpr const char* kText = "Запись изменена или удалена на другом рабочем месте.";
};

// One change of reference data: `work` runs its statements and journal rows in `tr`, then one commit. A
// database error (a lock conflict with another desk among them) rolls everything back and is shown;
// `error`, when given, gets the database's own text. False when nothing was stored.
template <class F>
bool commit_change(Transaction& tr, UserDialogs& dialogs, F&& work, QString* error = nullptr)
{
    try {
        work();
        tr.commit();
        return true;
    } catch (const DbError& e) {
        tr.rollback();
        if (error)
            *error = e.message();
        dialogs.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    } catch (...) {
        tr.rollback();
        throw;
    }
}

} // namespace kvp::admin
