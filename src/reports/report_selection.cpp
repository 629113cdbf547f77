/*
 * Builds the payment filter shared by the registry queries and binds its values. The condition
 * text and the binding must use the same selection, because :SMENA_NOM and :DAT appear in the text
 * only when the selection is not the current shift.
 */
#include "reports/report_selection.h"
#include "base/working_state.h"
#include "db/query.h"
#include "reports/namespaces.h"

namespace kvp::reports {

QString registry_condition(const ReportSelection& sel)
{
    QString s = QStringLiteral("PAYMENTS.OPER_NOM LIKE :OPER_NOM AND ");
    if (sel.current_shift)
        s += QStringLiteral("PAYMENTS.SMENA_NOM=OPERATOR.SMENA_NOM ");
    else if (sel.allShifts())
        s += QStringLiteral("PAYMENTS.SMENA_NOM LIKE :SMENA_NOM AND PAYMENTS.DAT BETWEEN :DAT AND :DAT ");
    else // a shift number has no pattern characters: the same rows, found through the shift's index
        s += QStringLiteral("PAYMENTS.SMENA_NOM = :SMENA_NOM AND PAYMENTS.DAT BETWEEN :DAT AND :DAT ");
    return s;
}

QString registry_oper_nom(const WorkingState& ws)
{
    // A cashier sees only their own payments. Anyone else matches every operator through the
    // pattern "%".
    return ws.isCashier() ? ws.cur_oper_nom : QStringLiteral("%");
}

void bind_registry_condition(Query& q, const ReportSelection& sel, const WorkingState& ws)
{
    q.setParam(QStringLiteral("OPER_NOM"), registry_oper_nom(ws));
    if (!sel.current_shift) {
        q.setParam(QStringLiteral("SMENA_NOM"), sel.allShifts() ? QStringLiteral("%") : sel.smena_nom);
        q.setParam(QStringLiteral("DAT"), sel.day);
    }
}

} // namespace kvp::reports
