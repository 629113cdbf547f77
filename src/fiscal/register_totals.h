#pragma once
#include "util/money.h"
#include <QDateTime>
#include <QString>
#include <optional>
#include "fiscal/namespaces.h"

namespace kvp::db {
class Query;
class Transaction;
}

namespace kvp::fiscal {

// The register's own totals of its open shift, as far as its driver reports them: the Prim library gives
// sales and returns; the ATOL driver sales and returns by cash and card and the drawer's cash; the Shtrih
// driver the same and the cash paid out. A figure the driver does not give stays empty.
struct RegisterTotals {
    std::optional<Money> sales, sales_card, returns, returns_card, payouts, cash;

    // The same figures of a register whose shift is closed (its shift registers start from zero).
    static RegisterTotals zero(const RegisterTotals& like);
    // What is paid in cash: sales less the card part (empty when the card part is not told).
    std::optional<Money> salesCash() const;
    std::optional<Money> returnsCash() const;
};

// One reading kept in REGISTER_TOTALS at an edge of a shift: the shift it ends (the Z, a collection) and the
// shift it begins (an opening, the continuation after a collection).
struct TotalsReading {
    qint64 id = 0;
    std::optional<qint64> op_id;
    QString ends, begins;
    bool known = false; // the register gave its totals
    RegisterTotals totals;
    QDateTime read_at;
    QString note;

    // Writes the reading in `tr` (the caller commits); `totals` empty: the register did not give them, and
    // `note` says why.
    static void record(Transaction& tr, std::optional<qint64> op_id, const QString& ends, const QString& begins,
                       const std::optional<RegisterTotals>& totals, const QString& note = QString());
    // The columns a reading is read back with (alias T), in the order `fromQuery` takes them.
    static const char* kColumns;
    static TotalsReading fromQuery(Query& q);
};

} // namespace kvp::fiscal
