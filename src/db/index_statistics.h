#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include "db/namespaces.h"

namespace kvp::db {

class Database;

// The tables that grow with the payments and clients of a site: the optimizer's idea of how selective
// their indexes are goes stale as they grow, and a stale figure turns good plans into whole-table reads.
QStringList growing_tables();

// What one recomputation did.
struct IndexStatisticsRun {
    int recomputed = 0;   // indexes whose selectivity was recomputed
    int total = 0;        // indexes of the tables
    bool bounded = false; // stopped at the time bound, the rest left for the next run
    QStringList failed;   // "INDEX: message" of indexes that could not be recomputed
    qint64 ms = 0;        // time taken
};

// Recomputes the selectivity of the indexes of `tables` (SET STATISTICS INDEX), each in a transaction of
// its own, those never computed first. With a `bound` above zero no index is started once the bound has
// passed (the rest wait for the next run). Never throws: a failure is listed in `failed` and the next
// index goes on. Readers and writers of the tables are not held up.
IndexStatisticsRun recompute_index_statistics(Database& db, const QStringList& tables = growing_tables(),
                                              std::chrono::milliseconds bound = std::chrono::milliseconds(0));

} // namespace kvp::db
