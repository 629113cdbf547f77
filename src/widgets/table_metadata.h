#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>
#include "widgets/namespaces.h"

class QTableView;
class QWidget;

namespace kvp::db {
class Query;
class Transaction;
}

namespace kvp::util {
class Log;
}

namespace kvp::widgets {

// One IFVIEW row: how the table browser shows and edits one column.
struct ColumnMeta {
    QString field;
    QString caption;          // TTL
    int tp = 0;               // kind of control: text (8, 16, 27, 37, 261), check box 11, date 12, months 22
    int length = 0;           // LNG
    QString refTable, refField, refKey; // RL_TBL, RL_FLD, RL_KFLD
    bool key = false;         // KY set
    bool readOnly = false;    // RO set: shown, never written
    bool masked = false;      // QRY 'password': shown as dots, never listed
    QString list;             // LST: "1" listed, "2" listed with the stored value even with a reference
    int x = 0, y = -1;        // label position; y -1: 21 below the previous row
    int colour = 16777215;    // C
    int width = 240;          // W
    int labelWidth = 210;     // LW
    int listWidth = 0;        // CLWD; 0: fitted
    int order = 0;

    bool listed() const { return !masked && (list == QLatin1String("1") || list == QLatin1String("2")); }
    bool hasReference() const { return !refTable.isEmpty() && !refField.isEmpty() && !refKey.isEmpty(); }
    // The list shows the referenced text rather than the stored key.
    bool listsReference() const { return hasReference() && list != QLatin1String("2"); }
    bool isText() const { return tp == 8 || tp == 16 || tp == 27 || tp == 37 || tp == 261 || tp == 7; }
    bool isBlob() const { return tp == 261; }
    bool isCheck() const { return tp == 11; }
    bool isDate() const { return tp == 12; }
    bool isMonths() const { return tp == 22; }
    // Columns without a control (timestamps, unknown kinds) are shown nowhere in the record window and never written.
    bool hasControl() const { return isText() || isCheck() || isDate() || isMonths(); }
    bool writable() const { return hasControl() && !readOnly; }
};

// The IFVIEW description of one table in ORD order. Rows that name a column (or a reference) missing from
// the database are left out and logged, so no name reaches SQL text unless the database has it.
class TableMetadata {
public:
    // Reads and checks; a database error throws DbError.
    static TableMetadata read(Transaction& tr, const QString& table, util::Log* log = nullptr);
    // True when the database has the column `column` in table `table` (both upper case as stored).
    static bool columnExists(Transaction& tr, const QString& table, const QString& column);

    QString table() const { return table_; }
    const std::vector<ColumnMeta>& columns() const { return columns_; }
    std::vector<ColumnMeta> listed() const;
    std::vector<ColumnMeta> keys() const;
    const ColumnMeta* column(const QString& field) const;
    bool empty() const { return columns_.empty(); }

private:
    QString table_;
    std::vector<ColumnMeta> columns_;
};

// Captions and list widths of columns by table and column, from IFVIEW (TTL, CLWD); computed columns are
// found by their alias under the table name "*". Read once when made.
class ColumnCaptions {
public:
    explicit ColumnCaptions(Transaction& tr);
    ColumnCaptions() = default;
    // The caption, or empty when IFVIEW has none.
    QString caption(const QString& table, const QString& column) const;
    // CLWD, 0 when none.
    int width(const QString& table, const QString& column) const;

private:
    QHash<QString, QPair<QString, int>> rows_;
};

// The headers of an open statement's columns: each field's caption by its table and column (a computed
// column by its alias under "*"), else the field's own name; the IFVIEW widths (0: fitted).
struct ColumnHeads {
    QStringList captions;
    std::vector<int> widths;
    static ColumnHeads of(Query& q, const ColumnCaptions& captions);
};

// Sets each column of the grid to its width, or, where that is 0, to its contents and caption, at most
// 400 pixels.
void fit_columns(QTableView& grid, const std::vector<int>& widths);
// Makes the window as wide as the grid's visible columns + `extra` (at most the screen width − `margin`).
void fit_window(QWidget& window, const QTableView& grid, int extra, int margin);

} // namespace kvp::widgets
