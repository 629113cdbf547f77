/*
 * Merges one day's PMNT_TOTALS rows inside one snapshot transaction. It optionally checks the row
 * count first, then inserts per-key sums tagged with the current transaction id, deletes the day's
 * other rows and commits. A read-only pass then makes the engine collect the deleted rows. Any
 * DbError rolls back and gives false.
 */
#include "db/running_totals.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"

namespace kvp::db {

bool merge_running_totals(Database& db, const QDate& day, int above)
{
    Transaction tr(db, Transaction::Kind::Snapshot);
    try {
        if (above > 0) {
            Query n(tr, QStringLiteral("SELECT COUNT(*) FROM PMNT_TOTALS WHERE DAT = :DAT"));
            n.setParam(QStringLiteral("DAT"), day);
            n.open();
            // A small day is left as it stands but still counts as success; for example, 40 rows
            // with above = 64 returns true.
            if (n.integer(0) <= above) {
                n.close();
                tr.commit();
                return true;
            }
        }
        Query add(tr, QStringLiteral(
                          "INSERT INTO PMNT_TOTALS (TR_ID, DAT, OPER_NOM, SMENA_NOM, KOD_SRV, CNT, SUM_PRIH) "
                          "SELECT CURRENT_TRANSACTION, DAT, OPER_NOM, SMENA_NOM, KOD_SRV, SUM(CNT), SUM(SUM_PRIH) "
                          "FROM PMNT_TOTALS WHERE DAT = :DAT GROUP BY DAT, OPER_NOM, SMENA_NOM, KOD_SRV "
                          "HAVING SUM(CNT) <> 0 OR SUM(SUM_PRIH) <> 0"));
        add.setParam(QStringLiteral("DAT"), day);
        add.execute();
        Query del(tr, QStringLiteral("DELETE FROM PMNT_TOTALS WHERE DAT = :DAT AND TR_ID <> CURRENT_TRANSACTION"));
        del.setParam(QStringLiteral("DAT"), day);
        del.execute();
        tr.commit();
        // The rows just deleted are collected now, by the merge, not by the next reading of the totals
        // (with forced writes that reading would wait for every page the collection writes).
        Transaction sweep(db, Transaction::Kind::ReadOnly);
        // Opening the query reads the day's row versions, which collects the deleted ones.
        Query s(sweep, QStringLiteral("SELECT COUNT(*) FROM PMNT_TOTALS WHERE DAT = :DAT"));
        s.setParam(QStringLiteral("DAT"), day);
        s.open();
        s.close();
        sweep.commit();
        return true;
    } catch (const DbError&) {
        tr.rollback();
        return false;
    }
}

} // namespace kvp::db
