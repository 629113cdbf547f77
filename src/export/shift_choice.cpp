/*
 * Loads the shifts of one date that still hold payments with no rs_exp_id for services the query
 * admits, and keeps them as lines in order of opening. The caller can tick lines one by one, all
 * at once, or one per cashier. totalLabel sums the ticked totals and result returns the ticked
 * shift numbers. load must run first, because every other method works on the lines it fills.
 */
#include "export/shift_choice.h"
#include "db/database.h"
#include "db/query.h"
#include "util/text.h"
#include <set>
#include "export/namespaces.h"

namespace kvp::exporting {

QString ShiftChoice::Line::text() const
{
    return QLatin1Char(' ') + align(cashierName, 15, 0) + opened + QStringLiteral(" - ") + closed + QStringLiteral(" №") +
           align(shift, 6, 0) + align(total.text(QLatin1Char(',')), 15, 2);
}

void ShiftChoice::load(Database& db, const QDate& date)
{
    // Clearing first makes a reload for another date replace the lines instead of appending to
    // them.
    lines_.clear();
    Transaction tr(db, Transaction::Kind::ReadOnly);
    // The left join keeps a shift whose operator row is missing, with an empty name. opn_dat is in
    // the group by so the rows can be ordered by opening date and then time.
    Query q(tr, QStringLiteral(
        "select s.smena_nom, s.oper_nom, o.oper, s.opn_tim, s.cls_tim, sum(p.sum_prih)"
        " from payments p"
        " join service sv on sv.kod_srv = p.kod_srv"
        " join smena s on s.smena_nom = p.smena_nom"
        " left join operator o on o.oper_nom = s.oper_nom"
        " where p.dat = :DAT and p.rs_exp_id is null and coalesce(sv.is_k, '0') <> '1' and sv.use_ls in (1, 2, 3)"
        " group by s.smena_nom, s.oper_nom, o.oper, s.opn_dat, s.opn_tim, s.cls_tim"
        " order by s.opn_dat, s.opn_tim, s.smena_nom"));
    q.setParam(QStringLiteral("DAT"), date);
    for (q.open(); !q.eof(); q.next()) {
        Line l;
        l.shift = q.text(0);
        l.cashier = q.text(1);
        l.cashierName = q.text(2);
        l.opened = q.text(3);
        // A shift with a null or empty close time shows 23:59:59.
        l.closed = q.isNull(4) || q.text(4).isEmpty() ? QStringLiteral("23:59:59") : q.text(4);
        l.total = q.amount(5);
        lines_.push_back(l);
    }
    q.close();
    tr.commit();
}

void ShiftChoice::tickAll()
{
    for (Line& l : lines_)
        l.ticked = true;
}

void ShiftChoice::tickFirstCollection()
{
    // insert(...).second is true only the first time a cashier is seen. Since lines are in opening
    // order, each cashier's earliest shift is ticked and every later one is unticked, even one
    // ticked by hand. For example, cashiers A, B, A give ticked, ticked, unticked.
    std::set<QString> seen;
    for (Line& l : lines_)
        l.ticked = seen.insert(l.cashier).second;
}

QString ShiftChoice::totalLabel() const
{
    Money sum;
    for (const Line& l : lines_)
        if (l.ticked)
            sum += l.total;
    return QStringLiteral("Общая сумма реестров: ") + sum.text(QLatin1Char(','));
}

std::optional<QStringList> ShiftChoice::result() const
{
    QStringList shifts;
    for (const Line& l : lines_)
        if (l.ticked)
            shifts << l.shift;
    // No ticked shift gives nullopt, the same answer a cancel gives.
    if (shifts.isEmpty())
        return std::nullopt;
    return shifts;
}

} // namespace kvp::exporting
