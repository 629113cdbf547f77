/*
 * Reads the IFVIEW description of tables. TableMetadata::read loads one table's rows in ORD order
 * and keeps only those whose column, and whose reference's columns, exist in RDB$RELATION_FIELDS.
 * ColumnCaptions hashes every captioned row by upper-case table and column, and ColumnHeads::of
 * looks up each field of an open statement there. fit_columns and fit_window then size a grid and
 * its window from those widths.
 */
#include "widgets/table_metadata.h"
#include "db/database.h"
#include "db/query.h"
#include "util/log.h"
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include "widgets/namespaces.h"

namespace kvp::widgets {

namespace {
// NULL gives `fallback`; any other value is read as an integer and narrowed to int.
int number(Query& q, int i, int fallback)
{
    return q.isNull(i) ? fallback : static_cast<int>(q.integer(i));
}
// Both parts are upper-cased, so lookups ignore case: "t" and "Name" give "T.NAME".
QString key(const QString& table, const QString& column) { return table.toUpper() + QLatin1Char('.') + column.toUpper(); }
} // namespace

bool TableMetadata::columnExists(Transaction& tr, const QString& table, const QString& column)
{
    // Names are compared as passed, so callers upper-case them first, as read does.
    Query q(tr, QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME=:T AND RDB$FIELD_NAME=:F"));
    q.setParam(QStringLiteral("T"), table);
    q.setParam(QStringLiteral("F"), column);
    q.open();
    const bool found = !q.eof();
    q.close();
    return found;
}

TableMetadata TableMetadata::read(Transaction& tr, const QString& table, util::Log* log)
{
    TableMetadata m;
    m.table_ = table.toUpper();
    Query q(tr, QStringLiteral("SELECT FLD,TTL,TP,LNG,RL_TBL,RL_FLD,RL_KFLD,QRY,KY,RO,X,Y,C,W,LW,CLWD,LST,ORD FROM IFVIEW "
                               "WHERE TBL=:TBL ORDER BY ORD"));
    q.setParam(QStringLiteral("TBL"), m.table_);
    std::vector<ColumnMeta> rows;
    // All rows are collected and the cursor closed before any existence check runs its own
    // statement on the same transaction.
    for (q.open(); !q.eof(); q.next()) {
        ColumnMeta c;
        c.field = q.text(0).trimmed().toUpper();
        c.caption = q.text(1);
        c.tp = q.text(2).trimmed().toInt();
        c.length = number(q, 3, 0);
        c.refTable = q.text(4).trimmed().toUpper();
        c.refField = q.text(5).trimmed().toUpper();
        c.refKey = q.text(6).trimmed().toUpper();
        c.masked = q.text(7).trimmed().compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
        // Any non-NULL KY marks a key, even a blank or 0.
        c.key = !q.isNull(8);
        // NULL, blank or "0" leave the column writable; e.g. "1" makes it read-only.
        c.readOnly = !q.isNull(9) && !q.text(9).trimmed().isEmpty() && q.text(9).trimmed() != QLatin1String("0");
        c.x = number(q, 10, 0);
        c.y = number(q, 11, -1);
        c.colour = number(q, 12, 16777215);
        // A missing, zero or negative W or LW falls back to 240 or 210.
        c.width = number(q, 13, 0) > 0 ? number(q, 13, 0) : 240;
        c.labelWidth = number(q, 14, 0) > 0 ? number(q, 14, 0) : 210;
        c.listWidth = number(q, 15, 0);
        c.list = q.text(16).trimmed();
        c.order = number(q, 17, 0);
        rows.push_back(c);
    }
    q.close();
    for (ColumnMeta& c : rows) {
        // A row naming a column the table lacks is dropped entirely, so its name never reaches
        // generated SQL.
        if (!columnExists(tr, m.table_, c.field)) {
            if (log)
                log->writelog(QStringLiteral("IFVIEW: поле %1.%2 отсутствует в базе данных, строка пропущена.").arg(m.table_, c.field));
            continue;
        }
        // A broken reference keeps the column but clears all three reference names, so
        // hasReference() turns false for it.
        if (c.hasReference() && (!columnExists(tr, c.refTable, c.refField) || !columnExists(tr, c.refTable, c.refKey))) {
            if (log)
                log->writelog(QStringLiteral("IFVIEW: ссылка %1.%2 -> %3.%4 указывает на отсутствующее поле, ссылка пропущена.")
                                  .arg(m.table_, c.field, c.refTable, c.refField));
            c.refTable.clear();
            c.refField.clear();
            c.refKey.clear();
        }
        m.columns_.push_back(c);
    }
    return m;
}

std::vector<ColumnMeta> TableMetadata::listed() const
{
    std::vector<ColumnMeta> out;
    for (const ColumnMeta& c : columns_)
        if (c.listed())
            out.push_back(c);
    return out;
}

std::vector<ColumnMeta> TableMetadata::keys() const
{
    std::vector<ColumnMeta> out;
    for (const ColumnMeta& c : columns_)
        if (c.key)
            out.push_back(c);
    return out;
}

const ColumnMeta* TableMetadata::column(const QString& field) const
{
    for (const ColumnMeta& c : columns_)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

ColumnCaptions::ColumnCaptions(Transaction& tr)
{
    Query q(tr, QStringLiteral("SELECT TBL,FLD,TTL,CLWD FROM IFVIEW WHERE TTL IS NOT NULL"));
    for (q.open(); !q.eof(); q.next())
        rows_.insert(key(q.text(0).trimmed(), q.text(1).trimmed()), {q.text(2), q.isNull(3) ? 0 : static_cast<int>(q.integer(3))});
    q.close();
}

QString ColumnCaptions::caption(const QString& table, const QString& column) const
{
    // An unknown key yields a default pair: an empty caption and width 0.
    return rows_.value(key(table, column)).first;
}

int ColumnCaptions::width(const QString& table, const QString& column) const
{
    return rows_.value(key(table, column)).second;
}

ColumnHeads ColumnHeads::of(Query& q, const ColumnCaptions& captions)
{
    ColumnHeads h;
    const int n = q.fieldCount();
    for (int i = 0; i < n; ++i) {
        const FieldInfo& f = q.fieldInfo(i);
        QString caption;
        int width = 0;
        // A field from a table is looked up by its table and column, or by its alias when no
        // column is given. If no caption is found, the alias is tried under "*", and that lookup
        // also replaces any width found first.
        if (!f.relation.isEmpty()) {
            caption = captions.caption(f.relation, f.column.isEmpty() ? f.name : f.column);
            width = captions.width(f.relation, f.column.isEmpty() ? f.name : f.column);
        }
        if (caption.isEmpty()) {
            caption = captions.caption(QStringLiteral("*"), f.name);
            width = captions.width(QStringLiteral("*"), f.name);
        }
        h.captions << (caption.isEmpty() ? f.name : caption);
        h.widths.push_back(width);
    }
    return h;
}

void fit_columns(QTableView& grid, const std::vector<int>& widths)
{
    const int n = grid.model() ? grid.model()->columnCount() : 0;
    for (int i = 0; i < n; ++i) {
        if (grid.isColumnHidden(i))
            continue;
        const int w = i < static_cast<int>(widths.size()) ? widths[i] : 0;
        if (w > 0) {
            grid.setColumnWidth(i, w);
            continue;
        }
        grid.resizeColumnToContents(i);
        // A fitted column takes the larger of its content and its header caption, capped at 400:
        // content 120 with header 150 gives 150, and content 600 gives 400.
        grid.setColumnWidth(i, qMin(400, qMax(grid.columnWidth(i), grid.horizontalHeader()->sectionSizeHint(i))));
    }
}

void fit_window(QWidget& window, const QTableView& grid, int extra, int margin)
{
    int sum = 0;
    const int n = grid.model() ? grid.model()->columnCount() : 0;
    for (int i = 0; i < n; ++i)
        if (!grid.isColumnHidden(i))
            sum += grid.columnWidth(i);
    // E.g. visible columns 200 and 300 with extra 60 make 560. On a screen 1366 wide with margin
    // 100 the cap is 1266, so 560 stays. The window is never narrower than 300 and keeps its
    // height.
    int w = sum + extra;
    if (const QScreen* s = window.screen())
        w = qMin(w, s->availableGeometry().width() - margin);
    window.resize(qMax(w, 300), window.height());
}

} // namespace kvp::widgets
