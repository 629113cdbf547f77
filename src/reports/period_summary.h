#pragma once
#include "util/money.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>
#include "reports/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
}

namespace kvp::reports {

// "сводный за период": the payments of a period summed by provider (0), cashier (1), department (2) or
// shift and provider (3), with the income each group's commission services took. The figures come from
// the running totals the database keeps per day, cashier, shift and service (PMNT_TOTALS), read in one
// grouped pass with the commission services among the keys. A day's rows not merged yet (the main window
// merges them as the cashiers work) are summed by that same pass: the report writes nothing, so it costs
// no more than the reading (merging a busy day first cost seconds of writes and collection).
// Throws DbError.
class PeriodSummary {
public:
    PeriodSummary(WorkingState& ws, Database& db);

    enum Grouping { ByProvider = 0, ByCashier = 1, ByDepartment = 2, ByShiftAndProvider = 3 };
    // Where the figures come from: the running totals, or every payment row (the same lines, slower).
    enum class Source { RunningTotals, Payments };

    struct Request {
        QDate from, to;
        int grouping = ByProvider;
        QDate workingDay; // the main window's date, printed under the heading
    };
    struct Day {
        QDate day;
        qint64 count = 0;
        Money sum;
    };
    struct Result {
        QStringList lines;
        std::vector<Day> days; // every day of the period, days without payments at zero
    };

    Result run(const Request& r, Source source = Source::RunningTotals);

private:
    WorkingState& ws_;
    Database& db_;
};

} // namespace kvp::reports
