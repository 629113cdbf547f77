#pragma once
#include "widgets/table_metadata.h"
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include "widgets/namespaces.h"

namespace kvp::db {
class DbError;
class Query;
class Transaction;
}

namespace kvp::widgets {

// A list read in parts: the rows of a statement in a fixed order, read a screen at a time on a cursor of
// its own transaction (the read-only list transaction), never the whole table. It opens at the top, at the
// end (the last rows, read backwards) or at a row given by its order values (the rows from there on, and
// the rows before it when the view scrolls up). The order ends with the key columns, so every row has
// its own place.
class PagedQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Spec {
        QString select;          // "SELECT items FROM table joins"
        QString filter;          // a condition without WHERE, may be empty
        QVariantMap params;      // its parameters
        QStringList order;       // the order expressions, ascending, unique together
        std::vector<int> orderColumns; // the result column of each order expression
        bool seekable = true;    // the order expressions are never NULL: opening at a row seeks it
        // "FROM table [the joins the order needs]": when set, the list is sorted on the order values
        // alone (a narrow sort, not the wide rows with every join), and each part's rows are read by
        // their key, the last order expression, afterwards.
        QString keysFrom;
        // With keysFrom: the first order expression is a column never NULL that leads an index. Each part
        // is then read by two short statements instead of one sort of the whole table: the value `count`
        // rows on along that index, then the rows up to it, sorted alone.
        bool indexWalked = false;
    };

    explicit PagedQueryModel(Transaction& tr, QObject* parent = nullptr);
    ~PagedQueryModel() override;

    static constexpr int kChunk = 200;
    // Parts read at most to find a row in a list whose order cannot be sought.
    static constexpr int kSeekParts = 25;

    // Throws DbError.
    void open(const Spec& spec);
    void openAtEnd(const Spec& spec);
    // Opens at the row whose order values are `at` (or the first after it); without a seekable order,
    // reads from the top until it is found.
    void openAt(const Spec& spec, const QVariantList& at);
    void close() noexcept;

    // Rows after the last one read; false when there are none. A cursor that ended with its transaction
    // (another list of the transaction started afresh) is opened again after the last row read and goes
    // on; a sorted list cannot be sought and says so (DbError with kInterrupted).
    bool readMore(int count = kChunk);
    // Rows before the first one read (inserted at the top); false when there are none.
    bool readBefore(int count = kChunk);
    static constexpr const char* kInterrupted =
        "Чтение списка прервано: данные обновлены в другом окне. Откройте список заново (Ctrl+Home).";
    // What a cashier is shown for a failed read.
    static QString failureText(const DbError& e);
    bool atTop() const { return !before_; }
    bool atBottom() const { return !after_ && !walkOn_; }

    // The row whose order values are `at`, -1 when it is not among the rows read.
    int find(const QVariantList& at) const;
    QVariantList orderValues(int row) const;
    int rows() const { return static_cast<int>(rows_.size()); }
    QString text(int row, int column) const;
    QStringList columnNames() const { return names_; }
    const ColumnHeads& heads() const { return heads_; }
    const Spec& spec() const { return spec_; }

    // The condition of the rows after (`before`: before) a row in list order, `inclusive` with the row
    // itself; the row's order values are the parameters :A0, :A1 ... (bind with bindAnchor).
    QString anchorCondition(bool inclusive, bool before) const;
    // The list's statement with the extra conditions (joined by AND with the filter), in list order or
    // reversed.
    QString sql(const QStringList& conditions, bool descending = false) const;
    static void bindAnchor(Query& q, const QVariantList& at);
    // Binds the list's own parameters.
    void bindParams(Query& q) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // Reading on as the view scrolls failed: the text to show (the rows read stay).
    void readFailed(const QString& text);

private:
    struct Row {
        QStringList texts;
        QVariantList order;
    };
    std::unique_ptr<Query> start(const QString& sql, const QVariantList* at);
    // The result columns, their kinds and captions, from a statement of the whole rows.
    void describe(Query& q);
    void describeWhole();
    Row readRow(Query& q) const;
    std::vector<Row> take(Query& q, int count, bool* more);
    // A narrow list: the shown texts of rows that have only their order values yet.
    void fillRows(std::vector<Row>& rows);
    // The next `count` rows of a cursor; the cursor is dropped once it has none left or fails.
    std::vector<Row> takeFrom(std::unique_ptr<Query>& cursor, int count, bool below);
    // The cursor below (above) the rows read, opened again after the last (before the first) of them.
    std::unique_ptr<Query> reopen(bool below);
    // An index-walked list: the rows after the last one read, at least `count` of them while there are.
    std::vector<Row> walk(int count);

    Transaction& tr_;
    Spec spec_;
    QStringList names_;
    std::vector<bool> amounts_;
    ColumnHeads heads_;
    std::optional<ColumnCaptions> captions_;
    std::deque<Row> rows_;
    std::unique_ptr<Query> after_;  // the cursor below the last row read
    std::unique_ptr<Query> before_; // the cursor above the first row read (descending)
    bool walkOn_ = false;           // an index-walked list has rows after the last one read
};

} // namespace kvp::widgets
