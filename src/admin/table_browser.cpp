#include "admin/table_browser.h"
#include "db/database.h"
#include "db/query.h"
#include "util/log.h"
#include "admin/namespaces.h"

namespace kvp::admin {

TableBrowser::TableBrowser(Database& db, Log& log, QString table, QString caption, bool mayChange)
    : db_(db), log_(log), table_(table.toUpper()), caption_(std::move(caption)), mayChange_(mayChange), model_(db.list())
{
}

QString TableBrowser::quoted(const QString& name)
{
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

bool TableBrowser::editable() const { return table_ != QLatin1String("RS_EXP"); }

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
        db_.main().commit();
    } catch (const DbError&) {
        db_.main().rollback();
    }
    return QStringLiteral("Справочник террористов от ") + date;
}

void TableBrowser::open()
{
    if (db_.main().active())
        db_.main().commit();
    try {
        meta_ = TableMetadata::read(db_.main(), table_, &log_);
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
    int alias = 0;
    for (const ColumnMeta& c : shown_) {
        QString item = t + QLatin1Char('.') + quoted(c.field);
        if (c.listsReference()) {
            // each join its own alias, so two references to one table do not clash
            const QString a = QStringLiteral("R%1").arg(++alias);
            joins << QStringLiteral(" LEFT JOIN ") + quoted(c.refTable) + QLatin1Char(' ') + a + QStringLiteral(" ON ") + t +
                         QLatin1Char('.') + quoted(c.field) + QStringLiteral(" = ") + a + QLatin1Char('.') + quoted(c.refKey);
            item = a + QLatin1Char('.') + quoted(c.refField);
        }
        columnExpressions_ << item;
        items << item;
    }
    keyExpressions_.clear();
    for (const ColumnMeta& k : meta_.keys()) {
        keyExpressions_ << t + QLatin1Char('.') + quoted(k.field);
        items << t + QLatin1Char('.') + quoted(k.field);
    }
    select_ = items.isEmpty() ? QString() : QStringLiteral("SELECT ") + items.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + t + joins.join(QString());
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

PagedQueryModel::Spec TableBrowser::spec() const
{
    PagedQueryModel::Spec s;
    s.select = select_;
    const int keys = static_cast<int>(keyExpressions_.size());
    if (sort_ >= 0 && sort_ < columnExpressions_.size()) {
        s.order << columnExpressions_[sort_];
        s.orderColumns.push_back(sort_);
        s.seekable = false; // a sorted column may hold NULL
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
    sort_ = column >= 0 && column < columnExpressions_.size() ? column : -1;
    if (!select_.isEmpty())
        model_.open(spec());
}

QVariantList TableBrowser::keyValues(int row) const
{
    QVariantList out;
    const QVariantList order = model_.orderValues(row);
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
    const bool text = c.listsReference() || c.tp == 37 || c.tp == 261;
    return text ? columnExpressions_[column] : QStringLiteral("CAST(%1 AS VARCHAR(100))").arg(columnExpressions_[column]);
}

namespace {
// "SELECT FIRST n ..." from "SELECT ...".
QString firstRows(QString sql, const QString& first)
{
    return sql.insert(7, first + QLatin1Char(' '));
}
} // namespace

int TableBrowser::search(int column, int fromRow, const QString& text, const std::function<bool()>& keepGoing)
{
    const QString expr = columnExpression(column);
    if (expr.isEmpty() || text.isEmpty())
        return -1;
    const PagedQueryModel::Spec s = spec();
    if (!s.seekable) {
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
    Transaction& tr = db_.list();
    QVariantList at = fromRow >= 0 ? model_.orderValues(fromRow) : QVariantList();
    const QString contains = expr + QStringLiteral(" CONTAINING :TXT");
    for (;;) {
        if (keepGoing && !keepGoing())
            return -2;
        // the end of this part: the row kSearchPart rows on
        const QString after = at.isEmpty() ? QString() : model_.anchorCondition(false, false);
        QVariantList end;
        {
            Query q(tr, firstRows(model_.sql({after}), QStringLiteral("FIRST 1 SKIP %1").arg(searchPart - 1)));
            model_.bindParams(q);
            if (!at.isEmpty())
                PagedQueryModel::bindAnchor(q, at);
            q.open();
            if (!q.eof())
                for (int c : s.orderColumns)
                    end << q.value(c);
            q.close();
        }
        // the first hit up to and including that row
        QString upTo;
        if (!end.isEmpty()) {
            upTo = model_.anchorCondition(true, true);
            for (int i = 0; i < end.size(); ++i)
                upTo.replace(QStringLiteral(":A%1").arg(i), QStringLiteral(":E%1").arg(i));
        }
        Query q(tr, firstRows(model_.sql({after, upTo, contains}), QStringLiteral("FIRST 1")));
        model_.bindParams(q);
        if (!at.isEmpty())
            PagedQueryModel::bindAnchor(q, at);
        for (int i = 0; i < end.size(); ++i)
            q.setParam(QStringLiteral("E%1").arg(i), end[i]);
        q.setParam(QStringLiteral("TXT"), text);
        q.open();
        if (!q.eof()) {
            QVariantList hit;
            for (int c : s.orderColumns)
                hit << q.value(c);
            q.close();
            model_.openAt(s, hit);
            return model_.find(hit);
        }
        q.close();
        if (end.isEmpty())
            return -1;
        at = end;
    }
}

} // namespace kvp::admin
