/*
 * Prepares a department's certificate of documents kept electronically, for the last day with
 * payments joined to PP before a given date. prepare opens one read-only transaction and finds
 * that day with lastDay, taking in the Friday when it is a Saturday. It then counts and sums the
 * payments, finds the executor, and fills a ReportLayout built from description with the rows.
 * departments lists the four-character department prefixes other than '0000'.
 */
#include "reports/documents_certificate.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "util/money.h"
#include <algorithm>
#include "reports/namespaces.h"

namespace kvp::reports {

DocumentsCertificate::DocumentsCertificate(WorkingState& ws, Database& db) : ws_(ws), db_(db) {}

namespace {

// The department's prefix is checked on the rows the date index found: an index on the department code
// would be read whole for a prefix every payment shares.
QString departmentCondition() { return QStringLiteral("payments.podr||'' starting with :podr"); }

} // namespace

QDate DocumentsCertificate::lastDay(Transaction& tr, const QString& podr, const QDate& date)
{
    QDate first;
    {
        // With no payments at all the result is an invalid date, and prepare reports that there
        // are none.
        Query q(tr, QStringLiteral("select min(dat) from payments"));
        q.open();
        if (q.eof() || q.isNull(0))
            return {};
        first = q.date(0);
    }
    // The week before the date day by day (the first tax payment found ends a day's read), then windows of
    // 8, 16, 32, ... days, each a range of the date index: the last day with tax payments is found after
    // reading at most about twice the payments taken since.
    const QString from = QStringLiteral("from payments inner join pp on payments.uid=pp.uid where payments.dat between :dat1 "
                                        "and :dat2 and ") + departmentCondition();
    Query one(tr, QStringLiteral("select first 1 payments.dat ") + from);
    Query window(tr, QStringLiteral("select max(payments.dat) ") + from);
    // The search begins the day before `date`, so `date` itself is never the day found.
    QDate to = date.addDays(-1);
    // span stays 1 until seven days are covered, then grows 8, 16, 32 and on, capped at 4096.
    // Example for a date of the 10th: the 9th down to the 3rd one day each, then 8 days ending on
    // the 2nd, then 16 days. The loop stops once it passes the first payment day.
    for (qint64 span = 1, days = 0; to >= first; span = days < 7 ? 1 : std::min<qint64>(std::max<qint64>(span * 2, 8), 4096)) {
        // The window is clamped to the first payment day, so the last window may be shorter than
        // span.
        const QDate start = std::max(first, to.addDays(1 - span));
        // A single day needs only "first 1" to stop at the first row; a wider window needs max to
        // give its latest day.
        Query& q = span == 1 ? one : window;
        q.setParam(QStringLiteral("dat1"), start);
        q.setParam(QStringLiteral("dat2"), to);
        q.setParam(QStringLiteral("podr"), podr);
        q.open();
        // max over no rows gives NULL, which is treated the same as no row.
        const QDate found = q.eof() || q.isNull(0) ? QDate() : q.date(0);
        q.close();
        if (found.isValid())
            return found;
        days += span;
        to = start.addDays(-1);
    }
    return {};
}

QStringList DocumentsCertificate::departments(Transaction& tr)
{
    QStringList out;
    Query q(tr, QStringLiteral("SELECT substring(podr from 1 for 4) from bis where podr<>'0000' group by substring(podr from 1 for 4) "
                               "order by substring(podr from 1 for 4)"));
    for (q.open(); !q.eof(); q.next())
        out << q.text(0);
    return out;
}

ReportDescription DocumentsCertificate::description()
{
    ReportDescription d;
    d.orientation = QPageLayout::Landscape;
    d.marginMm = 10;
    d.title = QStringLiteral("Справка о документах отдела за [dat], хранение которых осуществляется в электронном виде:");
    d.columns = {
        {{QStringLiteral("Номер документа")}, QStringLiteral("NUM"), 25, Qt::AlignLeft},
        {{QStringLiteral("Номер счёта по "), QStringLiteral("Дебету")}, QStringLiteral("ACC"), 48, Qt::AlignLeft},
        {{QStringLiteral("Номер счёта по Кредиту")}, QStringLiteral("CACC"), 48, Qt::AlignLeft},
        {{QStringLiteral("Номер счёта получателя и "), QStringLiteral("наименование получателя")}, QStringLiteral("PAYEE"), 70,
         Qt::AlignLeft},
        {{QStringLiteral("Сумма")}, QStringLiteral("SM"), 25, Qt::AlignRight, ReportColumn::Format::Money},
        {{QStringLiteral("Назначение платежа")}, QStringLiteral("N_PL"), 56, Qt::AlignLeft},
    };
    d.summary = {QStringLiteral("Итого по исполнителю [s]: проводок: [kol] на сумму [sum]."),
                 QStringLiteral("Исполнил: [oper]") + QString(36, QLatin1Char(' ')) + QStringLiteral("[Date] [Time]"),
                 QStringLiteral("Контролер:")};
    d.footer = QStringLiteral("[Page]");
    return d;
}

DocumentsCertificate::Result DocumentsCertificate::prepare(const QString& podr, const QDate& date)
{
    Result r;
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    r.day = lastDay(tr, podr, date);
    if (!r.day.isValid()) {
        r.message = QStringLiteral("Нет платежей за период");
        tr.commit();
        return r;
    }
    // a Saturday brings the Friday before it: the two days are one range of the date index
    r.day1 = r.day.dayOfWeek() == Qt::Saturday ? r.day.addDays(-1) : r.day;
    Money sum;
    {
        Query q(tr, QStringLiteral("select count(sum_prih),sum(sum_prih) from payments inner join pp on payments.uid=pp.uid "
                                   "where payments.dat between :dat1 and :dat and %1")
                        .arg(departmentCondition()));
        q.setParam(QStringLiteral("dat"), r.day);
        q.setParam(QStringLiteral("dat1"), r.day1);
        q.setParam(QStringLiteral("podr"), podr);
        q.open();
        // Read without an eof check, because an aggregate query without GROUP BY always returns
        // one row.
        r.count = q.integer(0);
        sum = q.amount(1);
    }
    QString executor;
    {
        // The first BIS row whose PODR starts with the prefix names the executor; if there is
        // none, [s] stays empty.
        Query q(tr, QStringLiteral("select usr from bis where podr starting with :podr"));
        q.setParam(QStringLiteral("podr"), podr);
        q.open();
        if (!q.eof())
            executor = q.text(0);
    }
    // [dat] shows the requested date, not the day found, which may be earlier.
    const QVariantMap vars{{QStringLiteral("s"), executor},
                           {QStringLiteral("dat"), date.toString(QStringLiteral("dd.MM.yyyy"))},
                           {QStringLiteral("sum"), sum.text()},
                           {QStringLiteral("kol"), QString::number(r.count)},
                           {QStringLiteral("oper"), ws_.cur_oper_name}};
    r.report = std::make_unique<ReportLayout>(description(), vars);
    // the accepting bank's correspondent account as long as the setting holds it (a fixed length would
    // fail the whole certificate on a longer one)
    const int caccLength = std::max<int>(1, static_cast<int>(ws_.cacc.size()));
    Query q(tr, QStringLiteral(" select pp.nom_pp as num,service.account as acc,cast(:cacc as varchar(%1)) as cacc,"
                               "orgn.acc||'                                          '||orgn.payee as payee,"
                               "payments.sum_prih as sm,pp.n_plat as n_pl\n"
                               " from payments\n inner join pp on payments.uid=pp.uid\n"
                               " inner join service on payments.kod_srv=service.kod_srv\n"
                               " inner join orgn on pp.kod_org=orgn.kod_org\n where\n payments.dat between :dat1 and :dat\n"
                               " and %2\n order by\n service.account")
                    .arg(caccLength)
                    .arg(departmentCondition()));
    q.setParam(QStringLiteral("cacc"), ws_.cacc);
    q.setParam(QStringLiteral("podr"), podr);
    q.setParam(QStringLiteral("dat"), r.day);
    q.setParam(QStringLiteral("dat1"), r.day1);
    q.open();
    r.report->addRows(q);
    q.close();
    tr.commit();
    // A day found with no rows in this join gives the same message as no day at all, with no
    // report.
    if (r.report->rowCount() == 0) {
        r.report.reset();
        r.message = QStringLiteral("Нет платежей за период");
    }
    return r;
}

} // namespace kvp::reports
