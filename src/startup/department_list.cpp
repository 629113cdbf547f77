/*
 * Builds the department list for the login and department-change steps with one ordered query on
 * BIS, filtered only for the cashier role. It also asks the server for the workstation's address,
 * which the cashier filter matches against.
 */
#include "startup/department_list.h"
#include "db/database.h"
#include "db/query.h"
#include "startup/namespaces.h"

namespace kvp::startup {

QStringList DepartmentList::load(Database& db, const QString& role, const QString& clientAddress,
                                 const QString& fixedPodr)
{
    QString sql = QStringLiteral("SELECT PODR FROM BIS");
    const bool cashier = role == QLatin1String("2");
    if (cashier) {
        // CONTAINING is a substring test, so a row's mask matches whenever it occurs anywhere in
        // the client address.
        sql += QStringLiteral(" WHERE (:IPMSK containing IPMSK OR IPMSK='*' OR IPMSK='') AND PODR<>'0000'");
        if (!fixedPodr.isEmpty())
            sql += QStringLiteral(" and podr = :fixedpodr");
    }
    sql += QStringLiteral(" ORDER BY PODR;");
    Query q(db.main(), sql);
    if (cashier) {
        q.setParam(QStringLiteral("IPMSK"), clientAddress);
        if (!fixedPodr.isEmpty())
            q.setParam(QStringLiteral("fixedpodr"), fixedPodr);
    }
    QStringList out;
    for (q.open(); !q.eof(); q.next())
        out << q.text(0);
    return out;
}

QString DepartmentList::clientAddress(Database& db)
{
    Query q(db.main(), QStringLiteral("select rdb$get_context('SYSTEM', 'CLIENT_ADDRESS') from rdb$database"));
    q.open();
    return q.eof() ? QString() : q.text(0).trimmed();
}

} // namespace kvp::startup
