#pragma once
#include "fiscal/shift_peers.h"
#include "reports/report_selection.h"
#include <QString>
#include <QStringList>
#include "reports/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Clock;
class Log;
}

namespace kvp::fiscal {
class FiscalRegisterSession;
}

namespace kvp::reports {

// The cash certificate on the receipt printer (`close_cheque`): the shift's total in figures and words,
// its distribution per provider and one receipt order per provider, printed with print_text in the fixed
// font. Used by "Кассовая справка на чеке" and, through CashCertificatePrinter, after a shift close on
// the Windows printer.
class TapeCertificate : public CashCertificatePrinter {
public:
    TapeCertificate(WorkingState& ws, Database& db, FiscalRegisterSession& reg, Log& log, Clock& clock);

    // The shift cur_smena_nom names (the shift operations call it right after closing it).
    void close_cheque() override;
    // Builds and prints the certificate of `smena_nom`. Any failure is logged and ends the document.
    void print(const QString& smena_nom);
    // The document's lines; throws DbError.
    QStringList document(const QString& smena_nom);

    // The shift of the menu command: the shift chosen in the selector; with "%" the working shift
    // (cur_smena_nom) or, when there is none, the shift the cashier closed last. Empty when she has none.
    QString shiftFor(const ReportSelection& sel);

private:
    WorkingState& ws_;
    Database& db_;
    FiscalRegisterSession& reg_;
    Log& log_;
    Clock& clock_;
};

} // namespace kvp::reports
