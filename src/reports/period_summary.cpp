/*
 * Builds the period summary text. One read-only transaction loads the department heading, the
 * services in PRIM order, the cashiers, the departments and the totals per day, cashier, shift and
 * service, taken either from the running totals or from the payment rows. The rows are then folded
 * into lines ordered by rank keys, while commission amounts are summed under keys that match each
 * line's label, and payment services' sums are added per day. The lines are printed with income,
 * the provider's share, the payment and the count, followed by totals and a signature block; the
 * per-day list covers every date of the period.
 */
#include "reports/period_summary.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "util/text.h"
#include <QHash>
#include <algorithm>
#include <map>
#include "reports/namespaces.h"

namespace kvp::reports {

namespace {

QString pad(const QString& s, int width) { return align(s, width, 0); }

// A SERVICE row; rank orders lines by PRIM, then KOD_SRV, counting from 1.
struct Service {
    QString prim, kod_k;
    bool commission = false; // IS_K = '1'
    bool payment = false;    // IS_K = '0'
    // Set when the DEBET column holds any text.
    bool debet = false;
    int rank = 0; // position in PRIM order
};

// One grouped row of the totals query: a day, cashier, shift, service and department, with its
// count and sum.
struct Totals {
    QDate dat;
    QString oper_nom, smena_nom, kod_srv, podr;
    qint64 count = 0;
    Money sum;
};

// One line of the report being built.
struct Line {
    QString sortKey, label, name;
    Money income, sum;
    qint64 count = 0;
    bool debet = false;
};

// Zero-pads rank to eight digits so that text order equals numeric order, then appends tail after
// a separator. For example, rankKey(3, "K1") is "00000003", the separator and "K1", and it sorts
// before rank 12.
QString rankKey(int rank, const QString& tail = QString())
{
    return QStringLiteral("%1").arg(rank, 8, 10, QLatin1Char('0')) + QLatin1Char('\x1f') + tail;
}

} // namespace

PeriodSummary::PeriodSummary(WorkingState& ws, Database& db) : ws_(ws), db_(db) {}

PeriodSummary::Result PeriodSummary::run(const Request& r, Source source)
{
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    QString heading;
    {
        Query q(tr, QStringLiteral("SELECT HDR FROM BIS WHERE PODR=:PODR"));
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        q.open();
        if (!q.eof())
            heading = q.text(0);
    }
    QHash<QString, Service> services;
    {
        Query q(tr, QStringLiteral("SELECT KOD_SRV, PRIM, KOD_K, IS_K, DEBET FROM SERVICE ORDER BY PRIM, KOD_SRV"));
        int rank = 0;
        for (q.open(); !q.eof(); q.next())
            services.insert(q.text(0), {q.text(1), q.text(2), q.text(3) == QLatin1String("1"), q.text(3) == QLatin1String("0"),
                                            !q.text(4).isEmpty(), ++rank});
    }
    QHash<QString, std::pair<QString, int>> cashiers; // OPER_NOM -> OPER, rank
    {
        Query q(tr, QStringLiteral("SELECT OPER_NOM, OPER FROM OPERATOR ORDER BY OPER, OPER_NOM"));
        int rank = 0;
        for (q.open(); !q.eof(); q.next())
            cashiers.insert(q.text(0), {q.text(1), ++rank});
    }
    // department code (BIS.PODR) -> PODR row: ID, name, rank in KOD order
    struct Department {
        QString id, dsc;
        int rank = 0;
    };
    QHash<QString, Department> departments;
    {
        Query q(tr, QStringLiteral("SELECT BIS.PODR, PODR.ID, PODR.DSC FROM BIS INNER JOIN PODR ON BIS.PODR_ID=PODR.ID "
                                   "ORDER BY PODR.KOD, PODR.ID"));
        int rank = 0;
        QHash<QString, int> ranks;
        // Several BIS codes can join the same PODR row; they get that row's single rank and ID, so
        // their payments merge into one department line.
        for (q.open(); !q.eof(); q.next()) {
            const QString id = q.text(1);
            if (!ranks.contains(id))
                ranks.insert(id, ++rank);
            departments.insert(q.text(0), {id, q.text(2), ranks.value(id)});
        }
    }

    std::vector<Totals> rows;
    {
        // Running totals are summed per day, cashier, shift and service, with all-zero groups
        // dropped and the department taken from the shift. The payments path groups the payment
        // rows directly, counting one per row.
        const QString sql =
            source == Source::RunningTotals
                ? QStringLiteral("SELECT T.DAT, T.OPER_NOM, T.SMENA_NOM, T.KOD_SRV, SMENA.PODR, T.CNT, T.SUM_PRIH FROM "
                                 "(SELECT DAT, OPER_NOM, SMENA_NOM, KOD_SRV, SUM(CNT) CNT, SUM(SUM_PRIH) SUM_PRIH "
                                 "FROM PMNT_TOTALS WHERE DAT BETWEEN :DAT1 AND :DAT2 GROUP BY DAT, OPER_NOM, SMENA_NOM, KOD_SRV "
                                 "HAVING SUM(CNT) <> 0 OR SUM(SUM_PRIH) <> 0) T "
                                 "LEFT JOIN SMENA ON SMENA.SMENA_NOM=T.SMENA_NOM")
                : QStringLiteral("SELECT DAT, OPER_NOM, SMENA_NOM, KOD_SRV, PODR, COUNT(*), SUM(SUM_PRIH) FROM PAYMENTS "
                                 "WHERE DAT BETWEEN :DAT1 AND :DAT2 GROUP BY DAT, OPER_NOM, SMENA_NOM, KOD_SRV, PODR");
        Query q(tr, sql);
        q.setParam(QStringLiteral("DAT1"), r.from);
        q.setParam(QStringLiteral("DAT2"), r.to);
        for (q.open(); !q.eof(); q.next())
            rows.push_back({q.date(0), q.text(1), q.text(2), q.text(3), q.text(4), q.integer(5), q.amount(6)});
    }
    // Everything needed has been read at this point; the rest works in memory only.
    tr.commit();

    const auto cashierName = [&](const QString& oper_nom) {
        const auto c = cashiers.constFind(oper_nom);
        return c == cashiers.constEnd() ? oper_nom : c->first;
    };
    const auto cashierKey = [&](const QString& oper_nom) {
        const auto c = cashiers.constFind(oper_nom);
        // Cashiers absent from OPERATOR get the largest rank, so they sort after the listed ones,
        // ordered by their number.
        return c == cashiers.constEnd() ? rankKey(99999999, oper_nom) : rankKey(c->second, oper_nom);
    };
    // a department without a PODR row is known by its code
    const auto departmentOf = [&](const QString& podr) -> std::pair<QString, QString> {
        const auto d = departments.constFind(podr);
        if (d == departments.constEnd())
            return {rankKey(99999999, QStringLiteral("code:") + podr), podr};
        return {rankKey(d->rank, d->id), d->dsc};
    };

    // the groups' own payments, and the commission keys their income comes from
    std::map<QString, Line> lines;
    QHash<QString, Money> commission; // commission key -> income
    std::map<QDate, Day> days;
    for (const Totals& t : rows) {
        const auto s = services.constFind(t.kod_srv);
        // Rows of services missing from SERVICE are dropped entirely, from the lines, the income
        // and the days.
        if (s == services.constEnd())
            continue;
        // every row counts towards the commission keys (a commission service is a key like any other);
        // only the payments of services that are not commission services make lines
        if (r.grouping == ByProvider)
            commission[t.kod_srv] += t.sum;
        else if (r.grouping == ByShiftAndProvider)
            commission[t.smena_nom + QLatin1Char('\x1f') + t.kod_srv] += t.sum;
        else if (s->commission)
            commission[r.grouping == ByCashier ? t.oper_nom : departmentOf(t.podr).first] += t.sum;
        // Commission services, and services with any other IS_K, stop here after adding to income;
        // only payment services reach the days and the lines.
        if (!s->payment)
            continue;
        // Days sum only the rows of payment services, so the chart leaves out commission amounts.
        Day& day = days[t.dat];
        day.count += t.count;
        day.sum += t.sum;

        QString key;
        Line l;
        // The key decides both merging and order. With ByProvider, a line's label is its
        // commission service code, so its income is that service's sum over the period.
        // ByShiftAndProvider sorts by cashier, then shift, then service rank, and looks up income
        // per shift.
        switch (r.grouping) {
        case ByProvider:
            key = rankKey(s->rank, t.kod_srv);
            l.name = s->prim;
            l.label = s->kod_k; // the commission key
            // debet comes from the line's commission service, and is false when that code is not
            // in SERVICE.
            l.debet = services.value(s->kod_k).debet;
            break;
        case ByCashier:
            key = cashierKey(t.oper_nom);
            l.name = cashierName(t.oper_nom);
            l.label = t.oper_nom;
            break;
        case ByDepartment: {
            const auto d = departmentOf(t.podr);
            key = d.first;
            l.name = d.second;
            l.label = d.first;
            break;
        }
        default:
            key = cashierKey(t.oper_nom) + QLatin1Char('\x1e') + t.smena_nom + QLatin1Char('\x1e') + rankKey(s->rank, t.kod_srv);
            l.name = s->prim;
            l.sortKey = cashierName(t.oper_nom) + QStringLiteral(" (") + t.smena_nom + QLatin1Char(')');
            // A service with no commission service gets an empty label, and so zero income.
            l.label = s->kod_k.isEmpty() ? QString() : t.smena_nom + QLatin1Char('\x1f') + s->kod_k;
            l.debet = services.value(s->kod_k).debet;
            break;
        }
        // The first row of a key sets name, label and debet; later rows only add count and sum.
        auto [it, added] = lines.try_emplace(key, l);
        it->second.count += t.count;
        it->second.sum += t.sum;
    }

    Result result;
    // Every date from start to end gets an entry. For example, a 3-day period with payments only
    // on the 2nd gives three days, two of them at zero.
    for (QDate d = r.from; d <= r.to; d = d.addDays(1)) {
        const auto found = days.find(d);
        result.days.push_back(found == days.end() ? Day{d, 0, Money()} : found->second);
    }

    QStringList& out = result.lines;
    const bool withProvider = r.grouping == ByProvider || r.grouping == ByShiftAndProvider;
    // Rows are 112 characters wide with the provider's share column, and 95 without it.
    const int rule = withProvider ? 112 : 95;
    out << heading << r.workingDay.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("  Служащий: ") + ws_.cur_oper_name
        << QString()
        << QStringLiteral("РЕЕСТР ПЛАТЕЖЕЙ С ") + r.from.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" ПО ")
               + r.to.toString(QStringLiteral("dd.MM.yyyy"))
        << QString() << QString(rule, QLatin1Char('-'));
    switch (r.grouping) {
    case ByProvider:
        out << QStringLiteral(" Поставщик                                      Доход            Поставщику       Сумма платежа       Кол. плат.");
        break;
    case ByCashier:
        out << QStringLiteral(" Кассир                                         Доход            Сумма платежа       Кол. плат.");
        break;
    case ByDepartment:
        out << QStringLiteral(" Подразделение                                  Доход            Сумма платежа       Кол. плат.");
        break;
    default:
        out << QStringLiteral(" Смена/Поставщик                                Доход            Поставщику       Сумма платежа       Кол. плат.");
        break;
    }
    out << QString(rule, QLatin1Char('-'));

    Money incomeTotal, toProviderTotal, paymentTotal;
    qint64 countTotal = 0;
    QString shift;
    for (const auto& [key, l] : lines) {
        // Lines arrive in key order, so each cashier-and-shift heading is printed once, before its
        // first service.
        if (r.grouping == ByShiftAndProvider && l.sortKey != shift) {
            shift = l.sortKey;
            out << shift;
        }
        const Money income = l.label.isEmpty() ? Money() : commission.value(l.label);
        // For a debet commission service, the income is taken out of the provider's share and the
        // payment is the full sum: a sum of 1000 with income 20 gives 980 and 1000. Otherwise both
        // columns are the sum.
        const Money toProvider = withProvider && l.debet ? l.sum - income : l.sum;
        const Money payment = withProvider && l.debet ? toProvider + income : toProvider;
        incomeTotal += income;
        toProviderTotal += toProvider;
        paymentTotal += payment;
        countTotal += l.count;
        QString line = QLatin1Char(' ') + pad(l.name, 46) + QLatin1Char(' ') + pad(income.text(), 16);
        if (withProvider)
            line += QLatin1Char(' ') + pad(toProvider.text(), 16);
        line += QLatin1Char(' ') + pad(payment.text(), 19) + QLatin1Char(' ') + pad(QString::number(l.count), 7);
        out << line;
    }
    out << QString(rule, QLatin1Char('-'));
    // The shift-and-provider layout ends without a totals row, and only ByProvider adds the
    // provider's share to that row.
    if (r.grouping != ByShiftAndProvider) {
        QString total = QStringLiteral(" Итого                                          ") + pad(incomeTotal.text(), 17);
        if (r.grouping == ByProvider)
            total += pad(toProviderTotal.text(), 17);
        total += pad(paymentTotal.text(), 17) + QStringLiteral("   ") + QString::number(countTotal);
        out << total << QString(rule, QLatin1Char('-'));
    }
    out << QString() << QStringLiteral("Подпись уполномоченного лица _____________  __________________________________")
        << QStringLiteral("                                                          ФИО") << QString() << QString()
        << QStringLiteral("           М. П.") << QString() << QString() << QStringLiteral("%NextPage%");
    return result;
}

} // namespace kvp::reports
