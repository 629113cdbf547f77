#pragma once
#include "reports/report_selection.h"
#include "util/money.h"
#include <QString>
#include <QStringList>
#include "reports/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class Transaction;
}

namespace kvp::util {
class Clock;
}

namespace kvp::reports {

// The shift registry as text ("за смену"): one page per provider with every payment of the selection,
// its income, the part due to the provider and the payment sum, closed by "%NextPage%" for the output
// window. Two table shapes: with the client's name and address, or ("nofio") only the account.
// Reads only; throws DbError.
class ShiftRegistry {
public:
    ShiftRegistry(WorkingState& ws, Database& db, Clock& clock);

    QStringList lines(const ReportSelection& sel);

    // "смену №..." for a shift, else the chosen day.
    QString periodText(Transaction& tr, const ReportSelection& sel);

    // The address in `width` characters: while longer, everything up to and including the first comma goes,
    // or, without commas, up to and including the first blank; an address with neither keeps its last
    // `width` characters (the house and flat end it). Shorter ones are filled with blanks.
    static QString shorten_address(const QString& address, int width = 41);

    // A payment's income (its commission row), the part due to the provider and the payment sum.
    struct Amounts {
        Money income, toProvider, payment;
    };
    // `com_type` of the payment; `commission_free`: the service has neither KOMIS nor MIN_SUM.
    static Amounts amounts(Money sum, Money commission, const QString& com_type, bool commission_free);

private:
    WorkingState& ws_;
    Database& db_;
    Clock& clock_;
};

} // namespace kvp::reports
