#pragma once
#include "util/money.h"
#include <QDate>
#include <QString>
#include "shell/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::shell {

class PaymentList;

// The totals message of the payment grid (numeric "+"): the day's count and sum (with "Платежи текущей
// смены", each cashier's whole open shift, past midnight too) with the list's cashier conditions, or the
// selected rows against that count.
class PaymentTotals {
public:
    PaymentTotals(PaymentList& list, Database& db) : list_(list), db_(db) {}

    struct Totals {
        qint64 count = 0;
        Money sum;      // the listed payments and the commission rows of services without a DEBET account
        Money payments; // the listed payments alone
        bool operator==(const Totals&) const = default;
    };
    // From the running totals the database keeps (PMNT_TOTALS), or straight from the payments on a
    // database without them. Throws DbError on a database error.
    Totals totals();
    // The same figures read from PAYMENTS row by row.
    Totals fromPayments();
    // selectedCount > 1: "Выделено записей: ..." with selectedSum; otherwise the day's totals.
    QString message(int selectedCount, Money selectedSum);

    static QString messageText(const Totals& t, int selectedCount, Money selectedSum);

    // The listed payments of one shift, whatever their days (count and `payments`; `sum` as the "+"
    // message counts it), from the running totals; from PAYMENTS on a database without them.
    static Totals ofShift(Database& db, const QString& smena_nom);
    // The status bar's general panel: "Смена №1001 · платежей: 5 · на сумму 8 325,78", or "Смена
    // закрыта" without an open shift.
    static QString shiftStatusText(const QString& smena_nom, const Totals& t);

    // Merges the running-totals rows of committed transactions for one day into one row per key, in a
    // snapshot transaction (it deletes exactly the rows it added up). Gives false when another
    // workstation merged them at the same time, or the database has no running totals (nothing
    // changes then). With `above`, only a day with more rows than that is merged: after a list refresh
    // and after the totals were shown, with kMergeAbove, so the rows of a busy day stay few between two
    // totals and the cashier never waits for a merge. The deleted rows are collected before it returns.
    static bool mergeRunningTotals(Database& db, const QDate& day, int above = 0);
    static constexpr int kMergeAbove = 64; // kMergeRunningTotalsAbove of the database layer

private:
    QString condition(const QString& table) const;
    Totals read(const QString& sql);
    PaymentList& list_;
    Database& db_;
};

} // namespace kvp::shell
