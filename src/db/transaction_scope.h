#pragma once
#include "db/database.h"
#include "db/db_error.h"
#include "util/log.h"
#include <QString>
#include <utility>
#include "db/namespaces.h"

namespace kvp::db {

// One unit of work in a transaction: `work` runs, then the transaction is committed. When the work or the
// commit raises a DbError, the transaction is rolled back, "<prefix><message>" goes to the daily log and
// false is returned (`error`, when given, gets the database's message). Other exceptions roll back too and
// pass on.
// commit_or_rollback_told logs "<prefix><describe(error)>" instead, a sentence for whoever reads the log.
template <typename F, typename Describe>
bool commit_or_rollback_told(Transaction& tr, Log& log, const QString& prefix, Describe&& describe, F&& work,
                             QString* error = nullptr)
{
    try {
        std::forward<F>(work)();
        tr.commit();
        return true;
    } catch (const DbError& e) {
        tr.rollback();
        log.writelog(prefix + describe(e));
        if (error)
            *error = e.message();
        return false;
    } catch (...) {
        tr.rollback();
        throw;
    }
}

template <typename F>
bool commit_or_rollback(Transaction& tr, Log& log, const QString& prefix, F&& work, QString* error = nullptr)
{
    return commit_or_rollback_told(tr, log, prefix, [](const DbError& e) { return e.message(); }, std::forward<F>(work), error);
}

} // namespace kvp::db
