/*
 * Names the tables whose index selectivity goes stale and recomputes it. One read-only transaction
 * lists the active user indexes of those tables, never-computed ones first. Then each index gets
 * SET STATISTICS in a write transaction of its own, and the time bound is checked before each one
 * starts. Failures are collected in the result rather than thrown.
 */
#include "db/index_statistics.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include <QElapsedTimer>
#include <QVector>
#include "db/namespaces.h"

namespace kvp::db {

QStringList growing_tables()
{
    return {QStringLiteral("PAYMENTS"), QStringLiteral("FR"), QStringLiteral("PP"), QStringLiteral("SMENA"),
            QStringLiteral("DEVICE_OPS"), QStringLiteral("ACQUIRING"), QStringLiteral("PMNT_TOTALS"),
            QStringLiteral("REPPRN"), QStringLiteral("RS_EXP"), QStringLiteral("JRNL"), QStringLiteral("HTTPRQ"),
            QStringLiteral("LS"), QStringLiteral("IDNTF"), QStringLiteral("ADR"), QStringLiteral("COUNTERS")};
}

IndexStatisticsRun recompute_index_statistics(Database& db, const QStringList& tables, std::chrono::milliseconds bound)
{
    IndexStatisticsRun run;
    QElapsedTimer clock;
    clock.start();
    QStringList names;
    try {
        Transaction tr(db, Transaction::Kind::ReadOnly);
        // the ones never computed (0) first, then by table
        Query q(tr, QStringLiteral("select trim(rdb$index_name), trim(rdb$relation_name) from rdb$indices "
                                   "where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$index_inactive, 0) = 0 "
                                   "order by iif(coalesce(rdb$statistics, 0) = 0, 0, 1), rdb$relation_name, rdb$index_name"));
        for (q.open(); !q.eof(); q.next())
            if (tables.contains(q.text(1), Qt::CaseInsensitive))
                names << q.text(0);
        q.close();
        tr.commit();
    } catch (const DbError& e) {
        run.failed << e.message();
        run.ms = clock.elapsed();
        return run;
    }
    run.total = static_cast<int>(names.size());
    for (const QString& name : names) {
        // The bound is checked only before an index starts, so a long recomputation can overrun
        // it. With a bound of 500 ms and 480 ms elapsed, one more index still starts.
        if (bound.count() > 0 && clock.elapsed() >= bound.count()) {
            run.bounded = true;
            break;
        }
        try {
            Transaction tr(db);
            Query q(tr, QStringLiteral("SET STATISTICS INDEX \"%1\"").arg(name));
            q.execute();
            tr.commit();
            ++run.recomputed;
        } catch (const DbError& e) {
            run.failed << name + QStringLiteral(": ") + e.message();
        }
    }
    run.ms = clock.elapsed();
    return run;
}

} // namespace kvp::db
