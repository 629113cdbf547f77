#pragma once
#include "widgets/change_rights.h"
#include "widgets/paged_query_model.h"
#include "widgets/table_metadata.h"
#include <QString>
#include <QVariantList>
#include <chrono>
#include <functional>
#include "admin/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Log;
}

namespace kvp::admin {

using widgets::ColumnMeta;
using widgets::PagedQueryModel;
using widgets::TableMetadata;

// The generic list of a table described in IFVIEW: the shown columns (a reference's text through an
// aliased join), then the hidden key columns; read in parts on the list transaction in key order (or by
// a chosen column, then the keys). It opens at the top, at the end, or at a remembered row.
// Sorting and searching may read the whole table: they run under a bound of their own (longReadBound)
// rather than the cashier's statement bound, and a read that runs past it ends with kTooLong.
class TableBrowser {
public:
    TableBrowser(Database& db, Log& log, QString table, QString caption, bool mayChange);

    static constexpr const char* kAdminOnly = widgets::ChangeRights::kAdminOnly;

    // Commits an open main transaction, reads the metadata and opens the list at the top; throws DbError.
    void open();
    void openAtEnd();
    // Reopens at the row with these order values (the saved row), else at the first row after it.
    void openAt(const QVariantList& at);
    // Sorts by a shown column (then the keys) and reopens at the top; -1 returns to key order. A list
    // with a one-column key sorts the order values alone and reads each screen's rows by their keys; a
    // column of the table that is never NULL and leads an index is walked along it a screen at a time,
    // and one with an index on it and the key is read along that index.
    void sortBy(int column);
    int sortColumn() const { return sort_; }

    QString table() const { return table_; }
    // The window's caption: the menu item's, for the sanctions list with the list's date.
    QString caption() const;
    bool mayChange() const { return mayChange_; }
    // The table may be edited at all (RS_EXP is a record of what was made: view only).
    bool editable() const;
    PagedQueryModel& model() { return model_; }
    const TableMetadata& metadata() const { return meta_; }
    const std::vector<ColumnMeta>& shown() const { return shown_; }
    // The result columns of the keys (hidden in the grid).
    int firstKeyColumn() const { return static_cast<int>(shown_.size()); }
    // The key values of a row, in the metadata's key order.
    QVariantList keyValues(int row) const;
    QString statement() const;

    // Searches the shown column for a cell containing `text` (case ignored) in list order from the row
    // after `fromRow` (-1: from the top), through the whole table, not only the rows read; `keepGoing` is
    // asked between parts and stops the search when it answers false. On a hit the list is reopened there
    // and the hit's row returned; -1 nothing found, -2 stopped. A list in key order is searched in the
    // database, a part of the table at a time with only the column's own join; a sorted one through
    // its rows as they are read.
    int search(int column, int fromRow, const QString& text, const std::function<bool()>& keepGoing = {});
    static constexpr int kSearchPart = 100000;
    // Rows searched between two questions to `keepGoing`.
    int searchPart = kSearchPart;
    // A referenced column (the client's name of an account) not found in the first part is looked for in
    // the referenced table alone, then among the rows that name the matching references, while at most
    // this many references match (more, and the walk goes on).
    static constexpr int kReferencedKeys = 500;
    int referencedKeys = kReferencedKeys;

    // How long one statement of a sort or a search may run.
    static constexpr std::chrono::milliseconds kLongRead{60000};
    std::chrono::milliseconds longReadBound = kLongRead;
    static constexpr const char* kTooLong =
        "Чтение списка остановлено: оно заняло больше минуты. Выберите другой столбец или более точный "
        "текст поиска.";
    // What the window shows for a failure of the list: kTooLong for a read the bound stopped, the
    // database's sentence otherwise.
    static QString failureText(const DbError& e);

    static QString quoted(const QString& name);

private:
    PagedQueryModel::Spec spec() const;
    QString columnExpression(int column) const;
    // The first row after the key `after` whose referenced text holds `text`, through the referenced table:
    // 1 found (`hit`), -1 none, -2 stopped, 0 not searched this way (not a reference, too many matches).
    int searchReferenced(int column, const QVariant& after, const QString& text, const std::function<bool()>& keepGoing,
                         QVariant* hit);

    Database& db_;
    Log& log_;
    QString table_;
    QString caption_;
    bool mayChange_;
    TableMetadata meta_;
    std::vector<ColumnMeta> shown_;
    QString select_;
    QStringList keyExpressions_;
    QStringList columnExpressions_;
    QStringList columnJoins_; // the join each shown column needs, empty for the table's own
    QStringList walkable_;    // the table's columns never NULL that lead an ascending index
    QStringList pairIndexed_; // the table's columns with an ascending index on them and the key
    int sort_ = -1;
    PagedQueryModel model_;
};

} // namespace kvp::admin
