/*
 * Builds the text shift registry inside one read-only transaction. It reads the heading and the
 * employee's name, the period caption, the providers grouped by service with their payment counts,
 * and every payment row in a single query, sorted into a hash by KOD_SRV. The transaction is
 * committed before any formatting. Both payment queries use registry_condition and
 * bind_registry_condition, so providers and rows come from the same selection, limited to services
 * with IS_K '0'. Pages follow, one per provider, each with its rows' Amounts and their totals.
 */
#include "reports/shift_registry.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "util/clock.h"
#include "util/text.h"
#include <QHash>
#include <vector>
#include "reports/namespaces.h"

namespace kvp::reports {

namespace {

// Every fixed-width column goes through align with mode 0.
QString pad(const QString& s, int width) { return align(s, width, 0); }

// One provider page; commission_free is true when the service's KOMIS and MIN_SUM are both zero.
struct Provider {
    QString prim, kod_srv;
    qint64 count = 0;
    bool commission_free = false;
};

} // namespace

ShiftRegistry::ShiftRegistry(WorkingState& ws, Database& db, Clock& clock) : ws_(ws), db_(db), clock_(clock) {}

QString ShiftRegistry::shorten_address(const QString& address, int width)
{
    QString a = address;
    // Each pass drops the leading segment up to the first comma, or up to the first blank when
    // there is no comma. Example with width 4: "a,bbb,cc" (8) becomes "bbb,cc" (6), then "cc",
    // which is padded to 4. A blank after a comma stays at the front.
    while (a.size() > width) {
        int cut = a.indexOf(QLatin1Char(','));
        if (cut < 0)
            cut = a.indexOf(QLatin1Char(' '));
        if (cut < 0) {
            // No separator is left, so the tail is kept and the loop ends.
            a = a.right(width);
            break;
        }
        a = a.mid(cut + 1);
    }
    return pad(a, width);
}

ShiftRegistry::Amounts ShiftRegistry::amounts(Money sum, Money commission, const QString& com_type, bool commission_free)
{
    Amounts a;
    a.income = commission;
    // The commission counts as included in the sum when COM_TYPE is "0", or when COM_TYPE is empty
    // and the service is commission-free.
    const bool included = com_type == QLatin1String("0") || (com_type.isEmpty() && commission_free);
    // Example: sum 100 and commission 5 with COM_TYPE "0" give provider 95 and payment 100; with
    // COM_TYPE "1" they give provider 100 and payment 100. Income is 5 in both cases.
    a.toProvider = included ? sum - commission : sum;
    a.payment = included ? a.toProvider + a.income : a.toProvider;
    return a;
}

QString ShiftRegistry::periodText(Transaction& tr, const ReportSelection& sel)
{
    QString nom;
    // A shift number is used when a cashier ticked the current shift or when a particular shift is
    // chosen. The ticked box wins over the selector. Otherwise, or when the working shift number
    // is empty, the caption is the chosen day.
    if ((sel.current_shift && ws_.isCashier()) || !sel.allShifts())
        nom = sel.current_shift ? ws_.cur_smena_nom : sel.smena_nom;
    if (nom.isEmpty())
        return sel.day.toString(QStringLiteral("dd.MM.yyyy"));
    Query q(tr, QStringLiteral("select SMENA_NOM, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM from SMENA where smena_nom=:smena_nom "));
    q.setParam(QStringLiteral("smena_nom"), nom);
    q.open();
    // An unknown shift number still yields its number, without times.
    if (q.eof())
        return QStringLiteral("смену №") + nom;
    QString s = QStringLiteral("смену №") + q.text(0) + QLatin1Char(' ') + q.text(1) + QLatin1Char(' ') + q.text(2)
                + QStringLiteral(" - ");
    // An open shift has a null CLS_DAT, so its span ends at the clock's current time.
    if (q.isNull(3)) {
        const QDateTime now = clock_.now();
        s += now.toString(QStringLiteral("dd.MM.yy")) + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss"));
    } else {
        s += q.text(3) + QLatin1Char(' ') + q.text(4);
    }
    return s;
}

QStringList ShiftRegistry::lines(const ReportSelection& sel)
{
    // Everything is read in this one transaction, which is committed before formatting begins.
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    QString heading, oper;
    {
        Query q(tr, QStringLiteral("SELECT HDR,OPER FROM OPERATOR INNER JOIN BIS ON OPERATOR.PODR=BIS.PODR WHERE OPER_NOM=:OPER_NOM"));
        q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        q.open();
        // When the current operator or its department row is missing, the heading and the
        // signature name stay empty.
        if (!q.eof()) {
            heading = q.text(0);
            oper = q.text(1);
        }
    }
    const QString period = periodText(tr, sel);
    const QString condition = registry_condition(sel);

    std::vector<Provider> providers;
    {
        Query q(tr, QStringLiteral("SELECT SERVICE.PRIM,PAYMENTS.KOD_SRV, COUNT(PAYMENTS.KOD_SRV),SERVICE.KOMIS,SERVICE.MIN_SUM\n"
                                   "FROM PAYMENTS INNER JOIN SERVICE ON PAYMENTS.KOD_SRV=SERVICE.KOD_SRV\n"
                                   "INNER JOIN OPERATOR ON PAYMENTS.OPER_NOM=OPERATOR.OPER_NOM\nWHERE\n")
                        + condition
                        + QStringLiteral("\nAND SERVICE.IS_K = '0'\n"
                                         "GROUP BY SERVICE.PRIM,PAYMENTS.KOD_SRV,SERVICE.KOMIS,SERVICE.MIN_SUM\n"
                                         "ORDER BY SERVICE.PRIM;"));
        bind_registry_condition(q, sel, ws_);
        // Providers come in SERVICE.PRIM order, which is the page order.
        for (q.open(); !q.eof(); q.next())
            providers.push_back({q.text(0), q.text(1), q.integer(2), q.amount(3).isZero() && q.amount(4).isZero()});
    }

    // every provider's payments in one pass (each provider's in UID order), handed out per provider below
    struct Row {
        QString tim, fio, adr, ndoc, ipdl, ab_nom, com_type;
        Money commission, sum;
    };
    QHash<QString, std::vector<Row>> rows;
    {
        // The commission is the SUM_PRIH of the row that com_uid points to. Because of the inner
        // join, only payments whose com_uid finds a row appear.
        Query pq(tr, QStringLiteral("SELECT PAYMENTS.TIM,PAYMENTS.FIO, PAYMENTS.ADR,PAYMENTS1.SUM_PRIH, PAYMENTS.SUM_PRIH, "
                                    "PAYMENTS.NDOC, IDNTF.IPDL, PAYMENTS.AB_NOM, PAYMENTS.COM_TYPE, PAYMENTS.KOD_SRV\n"
                                    "FROM PAYMENTS INNER JOIN SERVICE ON PAYMENTS.KOD_SRV=SERVICE.KOD_SRV\n"
                                    "INNER JOIN OPERATOR ON PAYMENTS.OPER_NOM=OPERATOR.OPER_NOM\n"
                                    "INNER JOIN PAYMENTS AS PAYMENTS1 ON PAYMENTS1.uid=PAYMENTS.com_uid\n"
                                    "left JOIN IDNTF ON IDNTF.clnt_id=PAYMENTS.clnt_id\nWHERE\n")
                         + condition + QStringLiteral("\nAND SERVICE.IS_K = '0'\nORDER BY PAYMENTS.KOD_SRV, PAYMENTS.UID;"));
        bind_registry_condition(pq, sel, ws_);
        for (pq.open(); !pq.eof(); pq.next())
            rows[pq.text(9)].push_back({pq.text(0), pq.text(1), pq.text(2), pq.text(5), pq.text(6), pq.text(7), pq.text(8),
                                        pq.amount(3), pq.amount(4)});
    }
    // No database access follows, so the transaction ends here.
    tr.commit();

    const bool nofio = ws_.nofio;
    // The page's dashed rules are 77 characters wide without the name and address, and 146 with
    // them.
    const int rule = nofio ? 77 : 146;
    const QDateTime now = clock_.now();
    const QString printed = now.toString(QStringLiteral("dd.MM.yy")) + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss"))
                            + QStringLiteral(" Служащий: ") + oper;
    QStringList out;
    for (const Provider& p : providers) {
        // Every page repeats the heading, the print time and the period.
        out << heading << printed << QString() << QStringLiteral("РЕЕСТР ПЛАТЕЖЕЙ за ") + period << QString()
            << QStringLiteral("Поставщик: ") + p.prim << QString()
            << QStringLiteral("Количество платежей: ") + QString::number(p.count);
        out << QString(rule, QLatin1Char('-'));
        out << (nofio ? QStringLiteral("Время      Л/с              Доход      Поставщику Сумма платежа Ном.чека ИПДЛ")
                      : QStringLiteral("Время    ФИО клиента                    Л/с            Адрес клиента          "
                                       "                   Доход      Поставщику Сумма платежа Ном.чека ИПДЛ"));
        out << QString(rule, QLatin1Char('-'));

        Money income, toProvider, payments;
        const auto found = rows.constFind(p.kod_srv);
        // A provider with no rows in the hash gets an empty table and zero totals.
        for (const Row& r : found == rows.constEnd() ? std::vector<Row>() : *found) {
            // Commission-free status comes from the provider, COM_TYPE from the row.
            const Amounts a = amounts(r.sum, r.commission, r.com_type, p.commission_free);
            income += a.income;
            toProvider += a.toProvider;
            payments += a.payment;
            QString line = r.tim;
            if (nofio)
                line += QStringLiteral("   ") + pad(r.ab_nom, 16);
            else
                line += QLatin1Char(' ') + pad(r.fio, 30) + QLatin1Char(' ') + pad(r.ab_nom, 14) + QLatin1Char(' ')
                        + shorten_address(r.adr);
            // Each row ends with the receipt number and the IPDL text, which is empty when the
            // left join found no IDNTF row.
            line += QLatin1Char(' ') + pad(a.income.text(), 10) + QLatin1Char(' ') + pad(a.toProvider.text(), 10)
                    + QLatin1Char(' ') + pad(a.payment.text(), 10) + QStringLiteral("    ") + pad(r.ndoc, 10) + r.ipdl;
            out << line;
        }

        // The total widths are 11, 11 and 10, one more than the row columns for the first two, so
        // each total has its own separator.
        const QString sums = pad(income.text(), 11) + pad(toProvider.text(), 11) + pad(payments.text(), 10);
        if (nofio)
            out << QString(75, QLatin1Char('-')) << QStringLiteral("     Итого по поставщику:   ") + sums
                << QString(75, QLatin1Char('-'));
        else
            out << QString(146, QLatin1Char('-'))
                << QStringLiteral("         Итого по поставщику:") + QString(68, QLatin1Char(' ')) + sums
                << QString(146, QLatin1Char('-'));
        // The signature block and "%NextPage%" close every page, including the last.
        out << QString() << QStringLiteral("Подпись уполномоченного лица _____________  ") + oper
            << QStringLiteral("                                                 ФИО") << QString() << QString()
            << QString(11, QLatin1Char(' ')) << QString() << QString() << QStringLiteral("%NextPage%");
    }
    return out;
}

} // namespace kvp::reports
