#pragma once
#include <QDate>
#include "db/namespaces.h"

namespace kvp::db {

class Database;

// PMNT_TOTALS holds running totals per (DAT, OPER_NOM, SMENA_NOM, KOD_SRV), one row per transaction that
// changed a payment (trigger PAYMENTS_AIUD1). This merges the rows of committed transactions for one day
// into one row per key, in a snapshot transaction (it deletes exactly the rows it added up). Gives false
// when another workstation merged them at the same time, or the database has no running totals (nothing
// changes then). With `above`, only a day with more rows than that is merged. The deleted rows are
// collected before it returns.
bool merge_running_totals(Database& db, const QDate& day, int above = 0);

// The row count above which readers of a day's running totals merge them first.
inline constexpr int kMergeRunningTotalsAbove = 64;

} // namespace kvp::db
