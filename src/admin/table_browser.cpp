/*
 * Builds a paged list of one database table and drives how it is opened, sorted and searched.
 * open() reads the table's metadata and, from the system tables, which columns lead suitable
 * indexes. It then composes one SELECT: the shown columns, with each reference replaced by its
 * referenced text through an aliased LEFT JOIN, followed by the key columns. spec() turns that
 * statement and the chosen sort column into the spec the PagedQueryModel pages by. open() must run
 * first: the other openers, sortBy and search do nothing while the statement is empty.
 */
#include "admin/table_browser.h"
#include "db/database.h"
#include "db/query.h"
#include "util/log.h"
#include "admin/namespaces.h"

namespace kvp::admin {

// The name is upper-cased because it is compared with RDB$RELATION_NAME and with the literals
// RS_EXP and TERR. The model runs on the list connection, while metadata and the caption date are
// read on main.
TableBrowser::TableBrowser(Database& db, Log& log, QString table, QString caption, bool mayChange)
    : db_(db), log_(log), table_(table.toUpper()), caption_(std::move(caption)), mayChange_(mayChange), model_(db.list())
{
}

// Makes a delimited identifier by doubling each embedded quote and wrapping the result in quotes:
// a"b becomes "a""b".
QString TableBrowser::quoted(const QString& name)
{
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

bool TableBrowser::editable() const { return table_ != QLatin1String("RS_EXP"); }

// For TERR only, the caption takes the DT of the first row read, as dd.MM.yyyy. An empty table, a
// NULL date or a DbError leave the caption ending without a date.
QString TableBrowser::caption() const
{
    if (table_ != QLatin1String("TERR"))
        return caption_;
    QString date;
    try {
        Query q(db_.main(), QStringLiteral("SELECT FIRST 1 DT FROM TERR"));
        q.open();
        if (!q.eof() && !q.isNull(0))
            date = q.date(0).toString(QStringLiteral("dd.MM.yyyy"));
        q.close();
        // The read is committed so that it leaves no main transaction open.
        db_.main().commit();
    } catch (const DbError&) {
        db_.main().rollback();
    }
    return QStringLiteral("Справочник террористов от ") + date;
}

void TableBrowser::open()
{
    // An active main transaction is committed before the metadata and index reads below.
    if (db_.main().active())
        db_.main().commit();
    try {
        meta_ = TableMetadata::read(db_.main(), table_, &log_);
        walkable_.clear();
        // Finds columns that lead (segment 0 of) an active ascending non-expression index and are
        // NOT NULL. The column's own null flag is used when set, otherwise its domain's.
        Query ix(db_.main(), QStringLiteral(
                                 "SELECT DISTINCT TRIM(S.RDB$FIELD_NAME) FROM RDB$INDICES I "
                                 "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND S.RDB$FIELD_POSITION = 0 "
                                 "JOIN RDB$RELATION_FIELDS RF ON RF.RDB$RELATION_NAME = I.RDB$RELATION_NAME AND RF.RDB$FIELD_NAME = S.RDB$FIELD_NAME "
                                 "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                 "WHERE I.RDB$RELATION_NAME = :T AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND COALESCE(I.RDB$INDEX_TYPE, 0) = 0 "
                                 "AND I.RDB$EXPRESSION_SOURCE IS NULL AND COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) = 1"));
        ix.setParam(QStringLiteral("T"), table_);
        for (ix.open(); !ix.eof(); ix.next())
            walkable_ << ix.text(0);
        ix.close();
        // ascending indexes of exactly two columns whose second is the one-column key: a column that may
        // be NULL is read along such an index in the list's own order
        pairIndexed_.clear();
        const std::vector<ColumnMeta> keys = meta_.keys();
        // Pair indexes are looked up only for a one-column key, the only case spec() uses them in.
        if (keys.size() == 1) {
            Query pairs(db_.main(), QStringLiteral(
                                        "SELECT TRIM(S1.RDB$FIELD_NAME) FROM RDB$INDICES I "
                                        "JOIN RDB$INDEX_SEGMENTS S1 ON S1.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND S1.RDB$FIELD_POSITION = 0 "
                                        "JOIN RDB$INDEX_SEGMENTS S2 ON S2.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND S2.RDB$FIELD_POSITION = 1 "
                                        "WHERE I.RDB$RELATION_NAME = :T AND I.RDB$SEGMENT_COUNT = 2 AND TRIM(S2.RDB$FIELD_NAME) = :K "
                                        "AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND COALESCE(I.RDB$INDEX_TYPE, 0) = 0 "
                                        "AND I.RDB$EXPRESSION_SOURCE IS NULL"));
            pairs.setParam(QStringLiteral("T"), table_);
            pairs.setParam(QStringLiteral("K"), keys.front().field);
            for (pairs.open(); !pairs.eof(); pairs.next())
                pairIndexed_ << pairs.text(0);
            pairs.close();
        }
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка DbError : ") + e.message());
        throw;
    }
    shown_ = meta_.listed();
    const QString t = quoted(table_);
    QStringList items, joins;
    columnExpressions_.clear();
    columnJoins_.clear();
    // Numbering gives each join its own alias: two reference columns become R1 and R2.
    int alias = 0;
    for (const ColumnMeta& c : shown_) {
        QString item = t + QLatin1Char('.') + quoted(c.field);
        QString join;
        if (c.listsReference()) {
            // each join its own alias, so two references to one table do not clash
            const QString a = QStringLiteral("R%1").arg(++alias);
            join = QStringLiteral(" LEFT JOIN ") + quoted(c.refTable) + QLatin1Char(' ') + a + QStringLiteral(" ON ") + t +
                   QLatin1Char('.') + quoted(c.field) + QStringLiteral(" = ") + a + QLatin1Char('.') + quoted(c.refKey);
            joins << join;
            // The grid column shows the referenced field. columnExpressions_, columnJoins_ and
            // shown_ stay index-aligned, with an empty join for the table's own columns.
            item = a + QLatin1Char('.') + quoted(c.refField);
        }
        columnExpressions_ << item;
        columnJoins_ << join;
        items << item;
    }
    keyExpressions_.clear();
    // Keys follow the shown columns, so result column firstKeyColumn() (shown_.size()) is the
    // first key.
    for (const ColumnMeta& k : meta_.keys()) {
        keyExpressions_ << t + QLatin1Char('.') + quoted(k.field);
        items << t + QLatin1Char('.') + quoted(k.field);
    }
    // With neither shown columns nor keys there is no statement; the model is closed and every
    // later opener returns early.
    select_ = items.isEmpty() ? QString() : QStringLiteral("SELECT ") + items.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + t + joins.join(QString());
    // Each open() returns to key order.
    sort_ = -1;
    if (select_.isEmpty()) {
        model_.close();
        return;
    }
    // the registries made: the latest at hand
    if (table_ == QLatin1String("RS_EXP"))
        model_.openAtEnd(spec());
    else
        model_.open(spec());
}

// The order is the sort column (if any) then every key, so the order is total and each row has
// unique order values. Example: sort_ = 2 with one key and five shown columns gives order [column
// 2, key] and orderColumns [2, 5].
PagedQueryModel::Spec TableBrowser::spec() const
{
    PagedQueryModel::Spec s;
    s.select = select_;
    const int keys = static_cast<int>(keyExpressions_.size());
    if (sort_ >= 0 && sort_ < columnExpressions_.size()) {
        s.order << columnExpressions_[sort_];
        s.orderColumns.push_back(sort_);
        s.seekable = false; // a sorted column may hold NULL
        const ColumnMeta& c = shown_[static_cast<size_t>(sort_)];
        // an index on the column and the key holds the list's own order: the whole rows are read along it
        const bool alongIndex = keys == 1 && !c.listsReference() && !walkable_.contains(c.field) && pairIndexed_.contains(c.field);
        if (keys == 1 && !alongIndex) {
            // the engine sorts the column and the key alone (not every joined text of the million rows)
            s.keysFrom = QStringLiteral("FROM ") + quoted(table_) + columnJoins_[sort_];
            s.indexWalked = !c.listsReference() && walkable_.contains(c.field);
        }
    }
    for (int i = 0; i < keys; ++i) {
        s.order << keyExpressions_[i];
        s.orderColumns.push_back(firstKeyColumn() + i);
    }
    return s;
}

QString TableBrowser::statement() const { return select_; }

void TableBrowser::openAtEnd()
{
    if (!select_.isEmpty())
        model_.openAtEnd(spec());
}

void TableBrowser::openAt(const QVariantList& at)
{
    if (!select_.isEmpty())
        model_.openAt(spec(), at);
}

void TableBrowser::sortBy(int column)
{
    // Any column outside the shown range becomes -1, key order.
    sort_ = column >= 0 && column < columnExpressions_.size() ? column : -1;
    if (select_.isEmpty())
        return;
    // The reopen below runs under longReadBound rather than the usual statement bound.
    LongStatements bound(db_, longReadBound);
    model_.open(spec());
}

// A statement the bound cancelled reads as kTooLong; any other failure reads as the model's text.
QString TableBrowser::failureText(const DbError& e)
{
    return e.cancelled() ? QString::fromUtf8(kTooLong) : PagedQueryModel::failureText(e);
}

QVariantList TableBrowser::keyValues(int row) const
{
    QVariantList out;
    const QVariantList order = model_.orderValues(row);
    // When sorted, the sort value leads the order values and is dropped. Example: sort_ = 3 with
    // key ID gives [name, 17] and returns [17].
    const int skip = sort_ >= 0 ? 1 : 0;
    for (int i = skip; i < order.size(); ++i)
        out << order[i];
    return out;
}

QString TableBrowser::columnExpression(int column) const
{
    if (column < 0 || column >= columnExpressions_.size())
        return QString();
    const ColumnMeta& c = shown_[static_cast<size_t>(column)];
    // Reference columns and columns of type 37 or 261 are used as they stand; any other column is
    // cast to VARCHAR(100) for CONTAINING.
    const bool text = c.listsReference() || c.tp == 37 || c.tp == 261;
    return text ? columnExpressions_[column] : QStringLiteral("CAST(%1 AS VARCHAR(100))").arg(columnExpressions_[column]);
}

int TableBrowser::search(int column, int fromRow, const QString& text, const std::function<bool()>& keepGoing)
{
    const QString expr = columnExpression(column);
    // An empty text or a column outside the shown range finds nothing.
    if (expr.isEmpty() || text.isEmpty())
        return -1;
    LongStatements bound(db_, longReadBound);
    const PagedQueryModel::Spec s = spec();
    // A sorted list, or a key of other than one column, is searched in the model's own rows.
    if (!s.seekable || s.order.size() != 1) {
        // a sorted list: through the rows read, then on reading
        for (int r = fromRow + 1;; ++r) {
            while (r >= model_.rows()) {
                if (keepGoing && !keepGoing())
                    return -2;
                if (!model_.readMore(PagedQueryModel::kChunk * 10))
                    return -1;
            }
            if (model_.text(r, column).contains(text, Qt::CaseInsensitive))
                return r;
        }
    }
    // Key order: a part of the table at a time, walking the key's index from the row on with only the
    // column's own join; the first hit of the part and its last key in one pass.
    const QString key = s.order.first();
    // Each part takes the next searchPart rows in key order and flags each hit with H = 1. MIN
    // gives the lowest hit key (NULL if none), MAX the part's last key and COUNT the rows read.
    // Example: 100000 rows read with no hit means the next part starts after MAX(K).
    const QString part = QStringLiteral("SELECT MIN(IIF(H = 1, K, NULL)), MAX(K), COUNT(*) FROM (SELECT FIRST %1 %2 AS K, "
                                        "IIF(%3 CONTAINING :TXT, 1, 0) AS H FROM %4%5 %6 ORDER BY %2) D")
                             .arg(searchPart)
                             .arg(key, expr, quoted(table_), columnJoins_.value(column));
    // The first part has no WHERE: %6 is filled empty.
    Query first(db_.list(), part.arg(QString()));
    Query next(db_.list(), part.arg(QStringLiteral("WHERE ") + key + QStringLiteral(" > :A0")));
    // In this branch the order values are the key alone, so the first value is fromRow's key.
    QVariant at = fromRow >= 0 ? model_.orderValues(fromRow).value(0) : QVariant();
    bool referencedTried = false;
    for (bool started = fromRow >= 0;; started = true) {
        if (keepGoing && !keepGoing())
            return -2;
        Query& q = started ? next : first;
        q.setParam(QStringLiteral("TXT"), text);
        if (started)
            q.setParam(QStringLiteral("A0"), at);
        q.open();
        const QVariant hit = q.isNull(0) ? QVariant() : q.value(0);
        at = q.value(1);
        const int read = static_cast<int>(q.integer(2));
        q.close();
        // The model is reopened at the hit's key, and its row there is returned.
        if (hit.isValid()) {
            model_.openAt(s, {hit});
            return model_.find({hit});
        }
        // A part shorter than searchPart reached the table's end.
        if (read < searchPart)
            return -1;
        // Tried once, after the first part. 0 (not applicable or too many matches) goes on
        // walking; -1 or -2 ends the search.
        if (!referencedTried) {
            // past the first part a referenced column is searched in its own table
            referencedTried = true;
            QVariant found;
            const int r = searchReferenced(column, at, text, keepGoing, &found);
            if (r == 1) {
                model_.openAt(s, {found});
                return model_.find({found});
            }
            if (r < 0)
                return r;
        }
    }
}

int TableBrowser::searchReferenced(int column, const QVariant& after, const QString& text,
                                   const std::function<bool()>& keepGoing, QVariant* hit)
{
    // A bad column, a key of more than one column or a zero limit means this way is not taken.
    if (column < 0 || column >= static_cast<int>(shown_.size()) || keyExpressions_.size() != 1 || referencedKeys < 1)
        return 0;
    const ColumnMeta& c = shown_[static_cast<size_t>(column)];
    if (!c.listsReference())
        return 0;
    if (keepGoing && !keepGoing())
        return -2;
    // the referenced rows whose text holds the typed text (their table alone, without a join per row);
    // too many of them and the walk goes on
    Query refs(db_.list(), QStringLiteral("SELECT FIRST %1 R.%2 FROM %3 R WHERE R.%4 CONTAINING :TXT")
                               .arg(referencedKeys + 1)
                               .arg(quoted(c.refKey), quoted(c.refTable), quoted(c.refField)));
    refs.setParam(QStringLiteral("TXT"), text);
    // Up to referencedKeys + 1 keys are read, with NULLs skipped. 501 keys against a limit of 500
    // returns 0.
    QVariantList keys;
    for (refs.open(); !refs.eof(); refs.next())
        if (!refs.isNull(0))
            keys << refs.value(0);
    refs.close();
    if (keys.size() > referencedKeys)
        return 0;
    // No referenced text holds the typed text, so no row after `after` can match.
    if (keys.isEmpty())
        return -1;
    // the first row after `after` in key order that names one of them
    const QString t = quoted(table_);
    QStringList marks;
    // The statement always has referencedKeys markers. Unused slots repeat the last key found:
    // three keys and 500 markers bind R2..R499 to keys[2].
    for (int i = 0; i < referencedKeys; ++i)
        marks << QStringLiteral(":R%1").arg(i);
    const QString key = keyExpressions_.first();
    Query first(db_.list(), QStringLiteral("SELECT FIRST 1 %1 FROM %2 WHERE %2.%3 IN (%4) AND %1 > :A0 ORDER BY %1")
                                .arg(key, t, quoted(c.field), marks.join(QLatin1Char(','))));
    for (int i = 0; i < referencedKeys; ++i)
        first.setParam(QStringLiteral("R%1").arg(i), keys[qMin(i, static_cast<int>(keys.size()) - 1)]);
    first.setParam(QStringLiteral("A0"), after);
    first.open();
    // Only the lowest key after `after` among rows naming a matching reference is taken.
    const bool found = !first.eof();
    if (found)
        *hit = first.value(0);
    first.close();
    return found ? 1 : -1;
}

} // namespace kvp::admin
