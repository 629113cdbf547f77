#include "shell/payment_totals.h"
#include "shell/payment_list.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/running_totals.h"
#include "shell/namespaces.h"

namespace kvp::shell {

PaymentTotals::Totals PaymentTotals::read(const QString& sql)
{
    QVariantMap params;
    params.insert(QStringLiteral("OPER_NOM"), list_.operNomParam());
    params.insert(QStringLiteral("DAT"), list_.day);
    params.insert(QStringLiteral("SMENA_NOM"), list_.smena_nom.isEmpty() ? QStringLiteral("%") : list_.smena_nom);
    Totals t;
    Query q(db_.main(), sql);
    DbUtils::bindMap(q, params);
    q.open();
    if (!q.eof()) {
        t.sum = q.amount(0);
        t.count = q.integer(1);
        t.payments = q.amount(2);
    }
    q.close();
    return t;
}

QString PaymentTotals::condition(const QString& table) const
{
    // "Платежи текущей смены": each cashier's open shift whatever its days (a shift continued past
    // midnight counts whole); otherwise the list's day and shift
    if (list_.current_shift)
        return QStringLiteral(" AND %1.SMENA_NOM=OPERATOR.SMENA_NOM").arg(table);
    return list_.dayShiftCondition(table);
}

PaymentTotals::Totals PaymentTotals::fromPayments()
{
    // the sum and the count in one pass over the day: the same rows as the two separate statements
    // "SELECT SUM(SUM_PRIH) ... AND (SERVICE.DEBET IS NULL OR SERVICE.IS_K<>'1')" and
    // "SELECT COUNT(SUM_PRIH) ... AND SERVICE.IS_K='0'", and the listed payments' own sum
    return read(QStringLiteral("SELECT SUM(CASE WHEN SERVICE.DEBET IS NULL OR SERVICE.IS_K<>'1' THEN SUM_PRIH END), "
                               "COUNT(CASE WHEN SERVICE.IS_K='0' THEN SUM_PRIH END), "
                               "SUM(CASE WHEN SERVICE.IS_K='0' THEN SUM_PRIH END)"
                               " FROM PAYMENTS INNER JOIN SERVICE ON PAYMENTS.KOD_SRV=SERVICE.KOD_SRV"
                               " INNER JOIN OPERATOR ON PAYMENTS.OPER_NOM=OPERATOR.OPER_NOM WHERE") +
                (list_.ws().isCashier() ? QStringLiteral(" PAYMENTS.OPER_NOM LIKE :OPER_NOM")
                                        : QStringLiteral(" PAYMENTS.OPER_NOM IS NOT NULL")) +
                condition(QStringLiteral("PAYMENTS")));
}

PaymentTotals::Totals PaymentTotals::totals()
{
    if (!list_.hasRunningTotals())
        return fromPayments();
    const QString cashier = list_.ws().isCashier() ? QStringLiteral(" T.OPER_NOM LIKE :OPER_NOM") : QStringLiteral(" 1=1");
    if (!list_.current_shift) {
        // the day's running totals added up per cashier and service first, then joined: the rows that
        // transactions left since the last merge (thousands on a busy day) are read once, without a
        // service and a cashier looked up for each
        return read(QStringLiteral("SELECT SUM(CASE WHEN SERVICE.DEBET IS NULL OR SERVICE.IS_K<>'1' THEN T.SUM_PRIH END), "
                                   "SUM(CASE WHEN SERVICE.IS_K='0' THEN T.CNT END), "
                                   "SUM(CASE WHEN SERVICE.IS_K='0' THEN T.SUM_PRIH END)"
                                   " FROM (SELECT T.OPER_NOM, T.KOD_SRV, SUM(T.CNT) CNT, SUM(T.SUM_PRIH) SUM_PRIH"
                                   " FROM PMNT_TOTALS T WHERE") +
                    cashier + condition(QStringLiteral("T")) +
                    QStringLiteral(" GROUP BY T.OPER_NOM, T.KOD_SRV) T INNER JOIN SERVICE ON T.KOD_SRV=SERVICE.KOD_SRV"
                                   " INNER JOIN OPERATOR ON T.OPER_NOM=OPERATOR.OPER_NOM"));
    }
    // the same conditions on the open shifts' running totals: a few rows per cashier, shift and
    // service instead of every payment of the day
    return read(QStringLiteral("SELECT SUM(CASE WHEN SERVICE.DEBET IS NULL OR SERVICE.IS_K<>'1' THEN T.SUM_PRIH END), "
                               "SUM(CASE WHEN SERVICE.IS_K='0' THEN T.CNT END), "
                               "SUM(CASE WHEN SERVICE.IS_K='0' THEN T.SUM_PRIH END)"
                               " FROM PMNT_TOTALS T INNER JOIN SERVICE ON T.KOD_SRV=SERVICE.KOD_SRV"
                               " INNER JOIN OPERATOR ON T.OPER_NOM=OPERATOR.OPER_NOM WHERE") +
                cashier + condition(QStringLiteral("T")));
}

bool PaymentTotals::mergeRunningTotals(Database& db, const QDate& day, int above)
{
    return merge_running_totals(db, day, above);
}

QString PaymentTotals::messageText(const Totals& t, int selectedCount, Money selectedSum)
{
    if (selectedCount > 1)
        return QStringLiteral("Выделено записей: %1 из %2\nНа сумму: %3 руб.")
            .arg(selectedCount)
            .arg(t.count)
            .arg(selectedSum.text());
    // the sum counts the commission rows of services with no DEBET account, which the list never shows:
    // the payments' own sum first, then the commission and the whole
    return QStringLiteral("Количество платежей: %1\nНа сумму: %2 руб.\nКомиссия: %3 руб.\nВсего принято: %4 руб.")
        .arg(t.count)
        .arg(t.payments.text())
        .arg((t.sum - t.payments).text())
        .arg(t.sum.text());
}

PaymentTotals::Totals PaymentTotals::ofShift(Database& db, const QString& smena_nom)
{
    const auto read = [&](const QString& sql) {
        Totals t;
        Transaction tr(db, Transaction::Kind::ReadOnly);
        Query q(tr, sql);
        q.setParam(QStringLiteral("SMENA_NOM"), smena_nom);
        q.open();
        if (!q.eof()) {
            t.sum = q.amount(0);
            t.count = q.integer(1);
            t.payments = q.amount(2);
        }
        q.close();
        tr.commit();
        return t;
    };
    try {
        return read(QStringLiteral("SELECT SUM(CASE WHEN S.DEBET IS NULL OR S.IS_K<>'1' THEN T.SUM_PRIH END), "
                                   "SUM(CASE WHEN S.IS_K='0' THEN T.CNT END), SUM(CASE WHEN S.IS_K='0' THEN T.SUM_PRIH END) "
                                   "FROM PMNT_TOTALS T INNER JOIN SERVICE S ON T.KOD_SRV=S.KOD_SRV "
                                   "WHERE T.SMENA_NOM=:SMENA_NOM"));
    } catch (const DbError&) {
        // a database made before the running totals
    }
    return read(QStringLiteral("SELECT SUM(CASE WHEN S.DEBET IS NULL OR S.IS_K<>'1' THEN P.SUM_PRIH END), "
                               "COUNT(CASE WHEN S.IS_K='0' THEN P.SUM_PRIH END), "
                               "SUM(CASE WHEN S.IS_K='0' THEN P.SUM_PRIH END) "
                               "FROM PAYMENTS P INNER JOIN SERVICE S ON P.KOD_SRV=S.KOD_SRV WHERE P.SMENA_NOM=:SMENA_NOM"));
}

QString PaymentTotals::shiftStatusText(const QString& smena_nom, const Totals& t)
{
    if (smena_nom.isEmpty())
        return QStringLiteral("Смена закрыта");
    // roubles in groups of three, a comma before the kopecks
    QString roubles = t.payments.toString();
    const bool negative = roubles.startsWith(QLatin1Char('-'));
    if (negative)
        roubles.remove(0, 1);
    for (qsizetype at = roubles.indexOf(QLatin1Char(',')) - 3; at > 0; at -= 3)
        roubles.insert(at, QLatin1Char(' '));
    return QStringLiteral("Смена №%1 · платежей: %2 · на сумму %3")
        .arg(smena_nom)
        .arg(t.count)
        .arg((negative ? QStringLiteral("-") : QString()) + roubles);
}

QString PaymentTotals::message(int selectedCount, Money selectedSum)
{
    return messageText(totals(), selectedCount, selectedSum);
}

} // namespace kvp::shell
