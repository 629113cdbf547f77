#pragma once
#include "reports/report_selection.h"
#include "util/money.h"
#include <QString>
#include <QStringList>
#include <optional>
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
class Log;
}

namespace kvp::fiscal {
class FiscalRegisterSession;
}

namespace kvp::reports {

// "Кассовая справка": the cash taken per service for the selection, compared with the register's own
// totals, as the 104-column lines of the output window. Reads only; throws DbError.
class CashCertificate {
public:
    CashCertificate(WorkingState& ws, Database& db, FiscalRegisterSession& reg, Log& log, Clock& clock);

    // The register's totals of the shift, in the certificate's terms.
    struct RegisterTotals {
        Money total, storno, returns, balance;
    };

    // Logs, connects to the register, reads the payments and the register and returns the whole text.
    // "Платежи текущей смены" with no open shift (right after "Закрыть смену") takes the cashier's shift
    // closed last today, named in the heading under the title and not compared with the register.
    QStringList lines(const ReportSelection& sel);

    // The register's totals when it is connected and keeps them (Prim, Shtrih fiscal, ATOL fiscal); nothing
    // otherwise or when the device fails (logged).
    std::optional<RegisterTotals> readRegister();
    // The totals block and the footer: the register's totals, or the registry total when there are none;
    // the discrepancy warning when they differ by a kopeck or more.
    // `cashIns`: the deposits the register took in the selection (sales on the register, no payments): they
    // are shown on a line of their own and are not a discrepancy.
    static QStringList totalsLines(Money registryTotal, const std::optional<RegisterTotals>& reg, Money cashIns = Money());

    static constexpr int kWidth = 104;

private:
    // With "Платежи текущей смены" and no open shift: points `sel` at the cashier's shift closed last today
    // and gives the heading line naming it; otherwise leaves `sel` and gives an empty text.
    QString closedShiftInstead(Transaction& tr, ReportSelection& sel);

    WorkingState& ws_;
    Database& db_;
    FiscalRegisterSession& reg_;
    Log& log_;
    Clock& clock_;
};

} // namespace kvp::reports
