/*
 * Builds the "за период" registry text. The static helpers read the provider, department and
 * cashier choice lists. lines() walks the chosen providers inside one read-only transaction, runs
 * one payments query per provider and writes one page for each. The query text is built once from
 * the request (row or day-total columns, sort order) and reused with new parameters for every
 * provider. The heading, print stamp and period line are computed once and repeated on every page.
 * Each row and its share of the totals go through one lambda, so a page's totals always match its
 * printed rows.
 */
#include "reports/period_registry.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "reports/shift_registry.h"
#include "util/clock.h"
#include "util/progress.h"
#include "util/text.h"
#include <map>
#include "reports/namespaces.h"

namespace kvp::reports {

namespace {

// Fits a value to a column width through align (mode 0); every column of a row uses it so the
// fields line up under the header text.
QString pad(const QString& s, int width) { return align(s, width, 0); }

// Turns a combo choice into a LIKE pattern: an empty choice or "*" becomes "%", which matches
// every department or cashier, and any other value is matched as written.
QString like(const QString& choice) { return choice.isEmpty() || choice == QLatin1String("*") ? QStringLiteral("%") : choice; }

} // namespace

PeriodRegistry::PeriodRegistry(WorkingState& ws, Database& db, Clock& clock) : ws_(ws), db_(db), clock_(clock) {}

// Rows come ordered by group name, then by service note; the window lists them in this order, and
// request() maps ticked rows back to providers by index.
std::vector<PeriodRegistry::Provider> PeriodRegistry::providers(Transaction& tr)
{
    std::vector<Provider> out;
    Query q(tr, QStringLiteral("SELECT SERVICE.KOD_SRV,SERVICE.PRIM FROM SERVICE\n"
                               "LEFT JOIN SRV_GRP ON SERVICE.KOD_GRP=SRV_GRP.KOD_GRP\n"
                               "WHERE IS_K='0' AND BLK IS NULL\n"
                               "ORDER BY NAM_GRP,SERVICE.PRIM;"));
    for (q.open(); !q.eof(); q.next())
        out.push_back({q.text(0), q.text(1)});
    return out;
}

QStringList PeriodRegistry::departments(Transaction& tr)
{
    // "*" comes first, so the combo's first entry means every department; department '0000' is
    // left out of the choices.
    QStringList out{QStringLiteral("*")};
    Query q(tr, QStringLiteral("SELECT PODR FROM BIS\nWHERE PODR NOT LIKE '0000'\nORDER BY PODR;"));
    for (q.open(); !q.eof(); q.next())
        out << q.text(0);
    return out;
}

std::vector<std::pair<QString, QString>> PeriodRegistry::cashiers(Transaction& tr)
{
    // The leading ("*", "*") pair gives the "all cashiers" entry a number as well as a name, so
    // request() also reads "*" from the item data.
    std::vector<std::pair<QString, QString>> out{{QStringLiteral("*"), QStringLiteral("*")}};
    Query q(tr, QStringLiteral("SELECT OPER,OPER_NOM FROM OPERATOR\nORDER BY OPER;"));
    for (q.open(); !q.eof(); q.next())
        out.emplace_back(q.text(0), q.text(1));
    return out;
}

// Example: "12|34||56|" gives "12/34  56|". The first bar is followed by a digit and becomes "/",
// the double bar becomes two blanks and consumes its second bar, and the last bar has nothing
// after it, so it is copied as is.
QString PeriodRegistry::readings(const QString& cnt)
{
    QString out;
    out.reserve(cnt.size());
    for (qsizetype i = 0; i < cnt.size(); ++i) {
        const QChar c = cnt.at(i);
        if (c != QLatin1Char('|')) {
            out += c;
        } else if (i + 1 >= cnt.size()) {
            out += c;
        } else if (cnt.at(i + 1) == QLatin1Char('|')) {
            out += QStringLiteral("  ");
            // Skips the second bar so the next pass does not turn it into "/".
            ++i;
        } else {
            out += QLatin1Char('/');
        }
    }
    return out;
}

QStringList PeriodRegistry::lines(const Request& r, Progress& progress)
{
    // One read-only transaction serves the heading, each provider's service row and its payments;
    // it is committed only after the last page.
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    QString heading;
    {
        Query q(tr, QStringLiteral("SELECT HDR FROM BIS WHERE PODR=:PODR"));
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        q.open();
        // When the working department has no BIS row, the heading stays empty and every page
        // starts with an empty line.
        if (!q.eof())
            heading = q.text(0);
    }
    // A cashier sees only their own payments, across every department; other users filter by the
    // chosen cashier number and department, where "*" means all.
    const QString operNom = ws_.isCashier() ? ws_.cur_oper_nom : like(r.oper_nom);
    const QString podr = ws_.isCashier() ? QStringLiteral("%") : like(r.podr);
    const QDateTime now = clock_.now();
    const QString printed = now.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss"))
                            + QStringLiteral(" Служащий: ") + ws_.cur_oper_name;
    const QString period = QStringLiteral("РЕЕСТР ПЛАТЕЖЕЙ за период с ") + r.from.toString(QStringLiteral("dd.MM.yyyy"))
                           + QStringLiteral(" по ") + r.to.toString(QStringLiteral("dd.MM.yyyy"));
    // The dash rule is one character longer in the extended layout.
    const int rule = r.extended ? 149 : 148;
    // Indexed by Request::sort; qBound keeps stray values in range, so 7 uses the date-and-sum
    // order and -1 the date-and-name order. Every order ends with UID, so rows with equal keys
    // keep a fixed order.
    static const char* const orders[] = {"ORDER BY PAYMENTS.DAT, PAYMENTS.FIO, PAYMENTS.UID;",
                                         "ORDER BY PAYMENTS.FIO, PAYMENTS.DAT, PAYMENTS.UID;",
                                         "ORDER BY PAYMENTS.ADR, PAYMENTS.DAT, PAYMENTS.UID;",
                                         "ORDER BY PAYMENTS.DAT, PAYMENTS.SUM_PRIH, PAYMENTS.UID;"};
    // the income is the payment's own commission row (none for a payment loaded without one: income 0),
    // split from the provider's part by the commission type stored with the payment
    const QString sql =
        (r.byDate ? QStringLiteral("SELECT PAYMENTS.DAT, PAYMENTS.COM_TYPE, COUNT(*), SUM(PAYMENTS.SUM_PRIH), "
                                   "SUM(PAYMENTS1.SUM_PRIH)\n")
                  : QStringLiteral("SELECT PAYMENTS.DAT,PAYMENTS.FIO, PAYMENTS.ADR,PAYMENTS.SUM_PRIH, PAYMENTS1.SUM_PRIH,"
                                   "PAYMENTS.MES,PAYMENTS.AB_NOM,PAYMENTS.CNT,PAYMENTS.COM_TYPE\n"))
        + QStringLiteral("FROM PAYMENTS\n"
                         "LEFT JOIN PAYMENTS AS PAYMENTS1 ON PAYMENTS1.uid=PAYMENTS.com_uid\n"
                         "WHERE\n"
                         "PAYMENTS.dat between :ddd and :ddd1\n"
                         "AND PAYMENTS.KOD_SRV=:KOD_SRV\n"
                         "AND PAYMENTS.OPER_NOM LIKE :OPER_NOM\n"
                         "AND PAYMENTS.PODR LIKE :PODR\n")
        // the provider's payments of the period through the index of both (the engine would pick the date
        // index alone and read every provider's payments of the period)
        + (r.byDate ? QStringLiteral("GROUP BY PAYMENTS.DAT, PAYMENTS.COM_TYPE\n") : QString())
        + QStringLiteral("PLAN SORT (JOIN (PAYMENTS INDEX (IX_PAYMENTS_SRV_DAT), PAYMENTS1 INDEX (PK_PAYMENTS)))\n")
        + (r.byDate ? QStringLiteral("ORDER BY PAYMENTS.DAT") : QString::fromLatin1(orders[qBound(0, r.sort, 3)]));

    QStringList out;
    // Progress counts providers, not rows: with three providers it steps to 1, 2 and 3.
    progress.start(static_cast<int>(r.providers.size()), QStringLiteral("Реестр платежей за период"));
    int done = 0;
    for (const Provider& p : r.providers) {
        bool commissionFree = false;
        {
            Query q(tr, QStringLiteral("SELECT KOMIS,MIN_SUM,KOD_K FROM SERVICE WHERE KOD_SRV=:KOD_SRV;"));
            q.setParam(QStringLiteral("KOD_SRV"), p.kod_srv);
            q.open();
            if (!q.eof())
                commissionFree = !q.text(2).isEmpty() && q.amount(0).isZero() && q.amount(1).isZero();
        }
        out << heading << printed << QString() << period << QString() << QStringLiteral("Поставщик: ") + p.name << QString();
        out << QString(rule, QLatin1Char('-'));
        if (r.extended)
            out << QStringLiteral("Дата       ФИО клиента                    Адрес клиента                                  "
                                  "             Поставщику Сумма      Номер       Показания   ")
                << QStringLiteral("                                                                                         "
                                  "                        платежа    абонента    счетчиков   ");
        else if (r.byDate)
            out << QStringLiteral("Дата") + QString(98, QLatin1Char(' ')) + QStringLiteral("Доход      Поставщику Сумма платежа Период");
        else
            out << QStringLiteral("Дата       ФИО клиента                    Л/с             Адрес клиента                  "
                                  "             Доход      Поставщику Сумма платежа Период");
        out << QString(rule, QLatin1Char('-'));

        // The totals restart for each provider and are fed only through the line lambda, so each
        // printed total is the sum of the printed rows.
        Money income, toProvider, payments;
        qint64 count = 0;
        Query q(tr, sql);
        q.setParam(QStringLiteral("ddd"), r.from);
        q.setParam(QStringLiteral("ddd1"), r.to);
        q.setParam(QStringLiteral("KOD_SRV"), p.kod_srv);
        q.setParam(QStringLiteral("OPER_NOM"), operNom);
        q.setParam(QStringLiteral("PODR"), podr);
        // Writes one row and adds its amounts to the provider's totals. The extended layout drops
        // the income column and ends with the account number and the readings; the other layouts
        // end with the period (MES).
        const auto line = [&](const QDate& dat, const QString& fio, const QString& adr, const QString& ab_nom,
                              const ShiftRegistry::Amounts& a, const QString& mes, const QString& cnt) {
            QString l = dat.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + pad(fio, 30) + QLatin1Char(' ')
                        + pad(ab_nom, 15) + QLatin1Char(' ') + pad(ShiftRegistry::shorten_address(adr, 42), 43);
            if (!r.extended)
                l += QLatin1Char(' ') + pad(a.income.text(), 10);
            l += QLatin1Char(' ') + pad(a.toProvider.text(), 10) + QLatin1Char(' ') + pad(a.payment.text(), 10);
            if (r.extended)
                l += QLatin1Char(' ') + pad(ab_nom, 12) + readings(cnt);
            else
                l += QStringLiteral("    ") + mes;
            out << l;
            income += a.income;
            toProvider += a.toProvider;
            payments += a.payment;
            ++count;
        };
        if (r.byDate) {
            // one line per day: the day's rows of each commission type added up
            std::map<QDate, ShiftRegistry::Amounts> days;
            for (q.open(); !q.eof(); q.next()) {
                // Here column 3 is one day's payment sum for one commission type, and column 4 is
                // the sum of their commission rows.
                const ShiftRegistry::Amounts a = ShiftRegistry::amounts(q.amount(3), q.amount(4), q.text(1), commissionFree);
                // The map is ordered by date, so day lines come out in date order. A day that has
                // rows of two commission types gets a single line with both rows added.
                ShiftRegistry::Amounts& d = days[q.date(0)];
                d.income += a.income;
                d.toProvider += a.toProvider;
                d.payment += a.payment;
            }
            for (const auto& [dat, a] : days)
                line(dat, QString(), QString(), QString(), a, QString(), QString());
        } else {
            // Selected columns: 0 date, 1 name, 2 address, 3 and 4 the payment and its commission
            // row, 5 period, 6 account number, 7 readings, 8 commission type.
            for (q.open(); !q.eof(); q.next())
                line(q.date(0), q.text(1), q.text(2), q.text(6),
                     ShiftRegistry::amounts(q.amount(3), q.amount(4), q.text(8), commissionFree), q.text(5), q.text(7));
        }
        // Closed before the next provider opens a fresh query on the same transaction.
        q.close();

        QString total = QStringLiteral("           Итого по поставщику:");
        // Pads the caption to 102 characters so the sums fall under the amount columns: the
        // caption is 31 characters long, so 71 blanks are added.
        total += QString(102 - total.size(), QLatin1Char(' '));
        if (!r.extended)
            total += pad(income.text(), 11);
        total += pad(toProvider.text(), 11) + pad(payments.text(), 10);
        out << QString(rule, QLatin1Char('-')) << total << QString(rule, QLatin1Char('-')) << QString()
            << QStringLiteral("Количество платежей: ") + QString::number(count)
            << QStringLiteral("Подпись уполномоченного лица _____________  __________________________________")
            << QStringLiteral("                                                          ФИО") << QString() << QString()
            << QStringLiteral("           М. П.") << QString() << QString() << QStringLiteral("%NextPage%");
        // "%NextPage%" closes the page just written; the step names the provider that was just
        // finished.
        progress.step(++done, p.name);
    }
    // Reached only after every page is built; an exception from any query leaves the method before
    // this commit.
    tr.commit();
    progress.finish();
    return out;
}

} // namespace kvp::reports
