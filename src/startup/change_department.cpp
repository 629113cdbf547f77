/*
 * Lets the user pick a new department and moves the current shift and its payments to it.
 * change_department hands the list from departments to the choose hook, applies a non-empty
 * choice, then logs it, connects the register and refreshes the status. apply updates the working
 * state and both tables, reads the report and receipt headers and the identifier from the
 * department's BIS row, then runs refreshLists.
 */
#include "startup/change_department.h"
#include "startup/department_list.h"
#include "base/named_settings.h"
#include "base/register_session.h"
#include "startup/status_refresh.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "util/log.h"
#include "startup/namespaces.h"
#include "db/transaction_scope.h"

namespace kvp::startup {

ChangeDepartment::ChangeDepartment(WorkingState& ws, Database& db, DbUtils& utils, Log& log, RegisterSession& reg,
                                   StatusRefresh& status)
    : ws_(ws), db_(db), utils_(utils), log_(log), reg_(reg), status_(status)
{
}

QStringList ChangeDepartment::departments()
{
    try {
        // Only a cashier's list is narrowed by the client's address; other roles pass no address.
        const QString address = ws_.isCashier() ? DepartmentList::clientAddress(db_) : QString();
        QStringList list = DepartmentList::load(db_, ws_.cur_role, address, ws_.fixed_podr);
        db_.main().commit();
        return list;
    } catch (const DbError& e) {
        // On a database error the transaction is rolled back, the error logged and an empty list
        // returned, which the chooser still receives.
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка чтения подразделений: ") + e.message());
        return {};
    }
}

void ChangeDepartment::apply(const QString& podr)
{
    ws_.cur_podr = podr;
    QVariantMap p;
    p.insert(QStringLiteral("PODR"), podr);
    p.insert(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
    // Both updates find the shift through the current operator's row, so they need cur_oper_nom to
    // be set.
    utils_.exec_logged(QStringLiteral("UPDATE SMENA SET PODR=:PODR WHERE SMENA_NOM=(SELECT SMENA_NOM FROM OPERATOR "
                                      "WHERE OPER_NOM=:OPER_NOM)"),
                       p, QStringLiteral("SMENA"));
    utils_.exec_logged(QStringLiteral("UPDATE PAYMENTS SET PODR=:PODR WHERE SMENA_NOM=(SELECT SMENA_NOM FROM OPERATOR "
                                      "WHERE OPER_NOM=:OPER_NOM)"),
                       p, QStringLiteral("PAYMENTS"));
    // the headers printed from now on are the new department's
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка чтения подразделения: "), [&] {
        Query q(db_.main(), QStringLiteral("SELECT HDR,CHK_HDR,ID FROM BIS WHERE PODR=:PODR;"));
        q.setParam(QStringLiteral("PODR"), podr);
        q.open();
        // Without a BIS row for the department all three values become empty.
        ws_.report_header = q.eof() ? QString() : q.text(0);
        ws_.receipt_header = q.eof() ? QString() : q.text(1);
        ws_.podr_ident = q.eof() ? QString() : q.text(2);
        q.close();
        // An empty receipt header falls back to the workstation's chk_hdr.
        if (ws_.receipt_header.isEmpty())
            ws_.receipt_header = ws_.chk_hdr;
    });
    if (refreshLists)
        refreshLists();
}

bool ChangeDepartment::change_department()
{
    // A missing chooser, a cancelled choice or an empty name changes nothing and returns false.
    if (!choose)
        return false;
    const std::optional<QString> podr = choose(departments());
    if (!podr || podr->isEmpty())
        return false;
    apply(*podr);
    log_.writelog(QStringLiteral("Смена подразделения"));
    reg_.fr_connect();
    status_.status_refresh(false, true);
    return true;
}

} // namespace kvp::startup
