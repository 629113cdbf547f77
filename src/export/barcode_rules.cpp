/*
 * Reads and writes one service's barcode-number export rules in RS_BARCODE through the main
 * database. The two read methods run a query, copy each row into a plain struct and commit the
 * main transaction. store and remove each hand one parameterised statement to exec_logged under
 * the RS_BARCODE journal name and return its error text.
 */
#include "export/barcode_rules.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "export/namespaces.h"

namespace kvp::exporting {

std::vector<BarcodeRules::Rule> BarcodeRules::rules(const QString& service)
{
    std::vector<Rule> list;
    // The left join keeps a rule whose RS_ID has no matching row in RS, so such a rule still
    // appears in the list.
    Query q(db_.database().main(), QStringLiteral(
        "select b.id, b.barcd_num, r.rs_nm, b.rs_id from rs_barcode b left join rs r on r.rs_id = b.rs_id"
        " where b.kod_srv = :KOD_SRV order by b.barcd_num"));
    q.setParam(QStringLiteral("KOD_SRV"), service);
    for (q.open(); !q.eof(); q.next())
        list.push_back({q.text(0), q.text(1), q.text(2), static_cast<int>(q.integer(3))});
    q.close();
    // The commit follows the close, so the transaction the query ran in ends before the list is
    // returned.
    db_.database().main().commit();
    return list;
}

std::vector<BarcodeRules::Format> BarcodeRules::formats()
{
    std::vector<Format> list;
    Query q(db_.database().main(), QStringLiteral("select rs_id, rs_nm from rs order by rs_nm"));
    for (q.open(); !q.eof(); q.next())
        list.push_back({static_cast<int>(q.integer(0)), q.text(1)});
    q.close();
    db_.database().main().commit();
    return list;
}

QString BarcodeRules::store(const QString& service, const QString& number, std::optional<int> formatId)
{
    // Without a format no statement runs and the empty text is returned, which callers read as
    // success.
    if (!formatId)
        return QString();
    return db_.exec_logged(
        QStringLiteral("update or insert into rs_barcode (kod_srv, barcd_num, rs_id) values (:kod_srv, :barcd_num, :rs_id)"
                       " matching (kod_srv, barcd_num)"),
        {{QStringLiteral("kod_srv"), service}, {QStringLiteral("barcd_num"), number}, {QStringLiteral("rs_id"), *formatId}},
        QStringLiteral("RS_BARCODE"));
}

QString BarcodeRules::remove(const QString& id)
{
    return db_.exec_logged(QStringLiteral("delete from rs_barcode where id = :id"), {{QStringLiteral("id"), id}},
                           QStringLiteral("RS_BARCODE"));
}

} // namespace kvp::exporting
