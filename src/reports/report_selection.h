#pragma once
#include <QDate>
#include <QString>
#include "reports/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Query;
}

namespace kvp::reports {

// What the main window's tool bar selects for the shift documents: "Платежи текущей смены", the shift
// selector's shift and the date picker's day.
struct ReportSelection {
    bool current_shift = false;               // "Платежи текущей смены" ticked
    QString smena_nom = QStringLiteral("%");  // the chosen shift; "%" = all shifts
    QDate day;                                // the date picker

    bool allShifts() const { return smena_nom.isEmpty() || smena_nom == QLatin1String("%"); }
};

// Where the reports take the selection from (the main window's tool bar in the program).
class ReportSelectionSource {
public:
    virtual ~ReportSelectionSource() = default;
    virtual ReportSelection reportSelection() const = 0;
};

// The cashier, shift and date condition of the shift registries, on PAYMENTS joined to OPERATOR:
// "PAYMENTS.OPER_NOM LIKE :OPER_NOM AND " followed by the cashier's open shift when "Платежи текущей смены"
// is ticked, else the chosen shift ("%" = all) on the chosen day.
QString registry_condition(const ReportSelection& sel);
// Binds OPER_NOM (the cashier herself for role "2", else "%"), and SMENA_NOM and DAT when the condition
// has them.
void bind_registry_condition(Query& q, const ReportSelection& sel, const WorkingState& ws);
// OPER_NOM of the registries: cur_oper_nom for role "2", else "%".
QString registry_oper_nom(const WorkingState& ws);

} // namespace kvp::reports
