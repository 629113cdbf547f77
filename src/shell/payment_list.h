#pragma once
#include "util/money.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include "shell/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class Query;
class Transaction;
}

namespace kvp::shell {

// Extra conditions of the payment list made by the filter window: SQL text with named parameters
// (every value is bound, never written into the text) and the values.
struct ListFilter {
    QString sql;        // " AND PAYMENTS.FIO = :F_FIO ..."
    QVariantMap params; // F_FIO -> value
    bool empty() const { return sql.isEmpty(); }
};

// One entry of the shift list: the shown text and the shift number it stands for ("%" = all shifts).
struct ShiftEntry {
    QString text;
    QString smena_nom;
};

// One row of the payment grid, as the list statement returns it.
struct PaymentRow {
    QString ndoc, uid, dat, tim, prim;
    Money sum;
    QString fio, oper, prnstat, pmnt_cm, spayee, n_plat;
};

// The main window's shift list and payment list: the statements, their parameters and the role rules,
// with the list state (day, chosen shift, "Платежи текущей смены", filter and order).
class PaymentList {
public:
    PaymentList(WorkingState& ws, Database& db);
    ~PaymentList();

    // --- list state
    QDate day;
    QString smena_nom = QStringLiteral("%");   // the chosen entry's shift; "%" = all
    bool current_shift = false;                 // "Платежи текущей смены"
    ListFilter list_filter;
    QString list_order = QStringLiteral("PAYMENTS.UID");

    // Refills the shift list for `day`: "Все смены" ("%") first, then the day's shifts (a cashier sees only her own).
    std::vector<ShiftEntry> sm_list();
    // Reopens the payment list with the current state and reads every row; throws DbError.
    const std::vector<PaymentRow>& show_pmnts();
    const std::vector<PaymentRow>& rows() const { return rows_; }
    void clear();

    // The list read in parts, for the grid. open_pmnts reopens the list at its first row; open_pmnts_at
    // reopens it at the place of a row (the row itself, or the row that now follows its place when it is
    // gone). fetch hands over the rows from there on in list order, fetchBefore the rows before that
    // place, from the first on. Every order the grid offers on one day's list is served by an index, so
    // the first screen is there after a few rows wherever it starts; with a filter (or on a database
    // without those indexes) the list is read whole and sorted. The rows are read in a read-only
    // transaction of their own, which the main transaction's commits do not end. All throw DbError.
    void open_pmnts();
    void open_pmnts_at(const PaymentRow& anchor);
    std::vector<PaymentRow> fetch(int count);
    std::vector<PaymentRow> fetchBefore(int count);
    bool atEnd() const { return after_.done() && before_.done(); }
    bool afterAtEnd() const { return after_.done(); }
    bool beforeAtEnd() const { return before_.done(); }
    // Ends a list still being read.
    void close();

    // The list statement of the whole list (no place) and its parameters.
    QString listSql() const;
    // True when the list is read in list order from the database by an index (one day, no filter).
    bool orderedByDatabase() const;
    QVariantMap listParams() const;
    // OPER_NOM of the list and the totals: the cashier herself for role "2", else "%".
    QString operNomParam() const;
    // The day and shift (or open shift) condition shared by the list and the totals, on the day,
    // shift and cashier columns of `table` (PAYMENTS, or the running totals).
    QString dayShiftCondition(const QString& table = QStringLiteral("PAYMENTS")) const;

    // Columns of the grid in list order: caption, field name sorted by, width (0 = hidden).
    struct Column {
        QString caption;
        QString field;
        int width;
    };
    static const std::vector<Column>& columns();
    static constexpr int kSumColumn = 5;
    static constexpr int kUidColumn = 1;

    static const char* const kShiftSql;
    const WorkingState& ws() const { return ws_; }
    // The column list_order names (the UID column when it names none).
    int orderColumn() const;
    // Whether the database keeps running totals of the payments (a database made before them has
    // not); read once.
    bool hasRunningTotals() const { return hasIndex(QStringLiteral("IX_PMNT_TOTALS_DAT")); }

private:
    // One statement of a list read in parts, and the rows of a list read whole.
    struct Part {
        QString sql;
        QVariantMap params;
    };
    class Reader {
    public:
        std::vector<Part> parts;
        std::vector<PaymentRow> rows; // a list read whole: handed over from here
        bool done() const { return !cursor_ && next_ >= parts.size() && pos_ >= rows.size(); }
        std::vector<PaymentRow> read(Transaction& tr, int count);
        void reset();

    private:
        std::unique_ptr<Query> cursor_;
        size_t next_ = 0, pos_ = 0;
    };
    // How one order of the day's list is read from an index.
    struct IndexedOrder {
        QString index;      // the index on PAYMENTS that gives the order
        QString orderBy;    // its columns
        QString field;      // the compared column: PAYMENTS.<field> (empty: UID alone), or
        bool segments = false; // the list walks services (or cashiers) in name order, each one's rows by UID
        QString segmentColumn; // PAYMENTS.KOD_SRV or PAYMENTS.OPER_NOM
    };
    std::optional<IndexedOrder> indexedOrder() const;
    QString partSql(const IndexedOrder* order, const QString& condition) const;
    // The services (or cashiers) of the day in name order: key and name.
    std::vector<std::pair<QString, QString>> segments(const IndexedOrder& order);
    void openIndexed(const IndexedOrder& order, const PaymentRow* anchor);
    void openSorted(const PaymentRow* anchor);
    static PaymentRow readRow(Query& q);
    bool rowLess(const PaymentRow& a, const PaymentRow& b) const;
    void sortRows(std::vector<PaymentRow>& rows) const;
    bool hasIndex(const QString& name) const;
    mutable std::map<QString, bool> indexes_;
    WorkingState& ws_;
    Database& db_;
    std::vector<PaymentRow> rows_;
    Reader after_;  // the rows from the place on
    Reader before_; // the rows before it
};

} // namespace kvp::shell
