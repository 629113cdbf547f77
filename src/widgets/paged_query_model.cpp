/*
 * Reads a list in parts on cursors of one shared transaction. open, openAtEnd and openAt reset the
 * model and then either open the cursor below the rows read (after_), the descending cursor above
 * them (before_), or set walkOn_ for an index-walked list; readMore and readBefore then add parts
 * at the end or the top through takeFrom or walk. Every statement is built by sql from the Spec,
 * and anchorCondition places it after or before one row's order values, which bindAnchor binds as
 * :A0, :A1 and so on. The first statement opened sets the columns; a narrow list takes them from
 * the whole select and gets each part's texts afterwards by key in fillRows. rows_ is always kept
 * in list order, top to bottom.
 */
#include "widgets/paged_query_model.h"
#include "db/database.h"
#include "db/query.h"
#include <QHash>
#include "widgets/namespaces.h"

namespace kvp::widgets {

// The transaction is held by reference and must outlive the model, since every cursor and
// statement runs on it.
PagedQueryModel::PagedQueryModel(Transaction& tr, QObject* parent) : QAbstractTableModel(parent), tr_(tr) {}

PagedQueryModel::~PagedQueryModel() { close(); }

void PagedQueryModel::close() noexcept
{
    // only the cursors end: the list transaction may carry other lists' cursors too
    after_.reset();
    before_.reset();
    // Clearing walkOn_ together with the cursors makes atBottom true and canFetchMore false until
    // a list is opened again.
    walkOn_ = false;
}

QString PagedQueryModel::anchorCondition(bool inclusive, bool before) const
{
    // e0 >= :A0 AND ((e0 > :A0) OR (e0 = :A0 AND e1 > :A1) ... [OR (e0 = :A0 AND ... AND en = :An)]);
    // the first comparison alone lets the database walk the index from the row on
    const int n = static_cast<int>(spec_.order.size());
    // An empty order gives an empty condition, which sql leaves out.
    if (n == 0)
        return QString();
    const QString cmp = before ? QStringLiteral(" < ") : QStringLiteral(" > ");
    // cmp trimmed and given back one space is " >" or " <", so an inclusive after-condition reads
    // "e0 >= :A0" and an exclusive before-condition reads "e0 < :A0".
    if (n == 1)
        return spec_.order[0] + cmp.trimmed().prepend(QLatin1Char(' ')) + (inclusive ? QStringLiteral("= :A0") : QStringLiteral(" :A0"));
    QStringList alternatives;
    // Alternative i ties the first i expressions to the row and puts expression i past it; i == n
    // (all equal, the row itself) is kept only when inclusive. For order (d, id), after and
    // exclusive: d >= :A0 AND ((d > :A0) OR (d = :A0 AND id > :A1)).
    for (int i = 0; i <= n; ++i) {
        if (i == n && !inclusive)
            break;
        QStringList all;
        for (int j = 0; j < qMin(i, n); ++j)
            all << spec_.order[j] + QStringLiteral(" = :A") + QString::number(j);
        if (i < n)
            all << spec_.order[i] + cmp + QStringLiteral(":A") + QString::number(i);
        alternatives << QLatin1Char('(') + all.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    return spec_.order[0] + (before ? QStringLiteral(" <= :A0") : QStringLiteral(" >= :A0")) + QStringLiteral(" AND (") +
           alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString PagedQueryModel::sql(const QStringList& conditions, bool descending) const
{
    // The filter and each condition are parenthesized so an OR inside one cannot reach across the
    // AND that joins them.
    QStringList where;
    if (!spec_.filter.isEmpty())
        where << QLatin1Char('(') + spec_.filter + QLatin1Char(')');
    for (const QString& c : conditions)
        if (!c.isEmpty())
            where << QLatin1Char('(') + c + QLatin1Char(')');
    // descending reverses every expression, which gives the same rows in reverse list order, as
    // the before_ cursors need.
    QStringList order;
    for (const QString& e : spec_.order)
        order << e + (descending ? QStringLiteral(" DESC") : QString());
    // A narrow list selects only the order expressions, in order, so its cursor's columns are
    // exactly the order values readRow takes.
    const QString head =
        spec_.keysFrom.isEmpty() ? spec_.select : QStringLiteral("SELECT ") + spec_.order.join(QLatin1Char(',')) + QLatin1Char(' ') + spec_.keysFrom;
    return head + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))) +
           (order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")));
}

// Binds only the A-parameters the statement names, so one row's values serve both walk's bound
// query (just :A0) and full anchor conditions.
void PagedQueryModel::bindAnchor(Query& q, const QVariantList& at)
{
    for (int i = 0; i < at.size(); ++i)
        if (q.hasParam(QStringLiteral("A%1").arg(i)))
            q.setParam(QStringLiteral("A%1").arg(i), at[i]);
}

// A parameter the statement does not name is skipped, so one map serves every statement built from
// the spec.
void PagedQueryModel::bindParams(Query& q) const
{
    for (auto it = spec_.params.cbegin(); it != spec_.params.cend(); ++it)
        if (q.hasParam(it.key()))
            q.setParam(it.key(), it.value());
}

std::unique_ptr<Query> PagedQueryModel::start(const QString& text, const QVariantList* at)
{
    // For a narrow list the columns must come from the whole select before the narrow cursor
    // opens; otherwise describe below would take the order columns as the list's columns.
    if (names_.isEmpty() && !spec_.keysFrom.isEmpty())
        describeWhole();
    auto q = std::make_unique<Query>(tr_, text);
    bindParams(*q);
    if (at)
        bindAnchor(*q, *at);
    q->open();
    // Only the first statement opened after a reset describes the columns; openAt's second cursor
    // and every reopened cursor reuse them.
    if (names_.isEmpty())
        describe(*q);
    return q;
}

void PagedQueryModel::describe(Query& q)
{
    const int n = q.fieldCount();
    for (int i = 0; i < n; ++i) {
        const auto& f = q.fieldInfo(i);
        names_ << f.name;
        // A column counts as an amount when it is floating or numeric with scale -2; its cells are
        // then formatted through amount() and right-aligned in data.
        amounts_.push_back(f.isFloating() || (f.isNumeric() && f.scale == -2));
    }
    // The captions are created once per model, on first use, and kept across later opens.
    if (!captions_)
        captions_.emplace(tr_);
    heads_ = ColumnHeads::of(q, *captions_);
}

void PagedQueryModel::describeWhole()
{
    // a narrow list's cursor gives the order values only: the columns are those of the whole rows (the
    // statement prepared, never run)
    Query whole(tr_, spec_.select);
    describe(whole);
}

PagedQueryModel::Row PagedQueryModel::readRow(Query& q) const
{
    // A narrow row carries only its order values; its texts stay empty until fillRows fills them.
    Row r;
    if (!spec_.keysFrom.isEmpty()) {
        for (int i = 0; i < spec_.order.size(); ++i)
            r.order << q.value(i);
        return r;
    }
    const int n = static_cast<int>(names_.size());
    r.texts.reserve(n);
    for (int i = 0; i < n; ++i)
        r.texts << (amounts_[i] && !q.isNull(i) ? q.amount(i).toString() : q.text(i));
    // A wide row's order values come from the result columns named in orderColumns, which find and
    // the anchors compare.
    for (int c : spec_.orderColumns)
        r.order << q.value(c);
    return r;
}

void PagedQueryModel::fillRows(std::vector<Row>& rows)
{
    // Nothing to do for a wide list or an empty part; without orderColumns there is no key column
    // to match on.
    if (spec_.keysFrom.isEmpty() || rows.empty() || spec_.orderColumns.empty())
        return;
    // the rows of a part by their keys, a fixed number of keys per statement (the last repeated)
    constexpr int kKeys = 50;
    QStringList marks;
    for (int i = 0; i < kKeys; ++i)
        marks << QStringLiteral(":K%1").arg(i);
    QStringList where;
    if (!spec_.filter.isEmpty())
        where << QLatin1Char('(') + spec_.filter + QLatin1Char(')');
    where << spec_.order.last() + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    Query q(tr_, spec_.select + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")));
    const int keyColumn = spec_.orderColumns.back();
    const int n = static_cast<int>(names_.size());
    QHash<QString, QStringList> texts;
    // With 120 rows the parts start at 0, 50 and 100; the last binds rows 100 to 119 and repeats
    // row 119's key in K20 to K49, so the statement text never changes.
    for (size_t from = 0; from < rows.size(); from += kKeys) {
        bindParams(q);
        for (int i = 0; i < kKeys; ++i)
            q.setParam(QStringLiteral("K%1").arg(i), rows[qMin(rows.size() - 1, from + static_cast<size_t>(i))].order.last());
        for (q.open(); !q.eof(); q.next()) {
            QStringList t;
            t.reserve(n);
            for (int i = 0; i < n; ++i)
                t << (amounts_[i] && !q.isNull(i) ? q.amount(i).toString() : q.text(i));
            // Keys are compared as text on both sides: the key column of the wide row here, the
            // narrow row's last order value below; a later row with the same key replaces an
            // earlier one.
            texts.insert(q.value(keyColumn).toString(), t);
        }
        q.close();
    }
    // a row deleted since the sort is left out
    std::vector<Row> kept;
    kept.reserve(rows.size());
    for (Row& r : rows) {
        // The kept rows keep the narrow cursor's sorted order, whatever order the IN statement
        // returned them in.
        auto it = texts.constFind(r.order.last().toString());
        if (it == texts.cend())
            continue;
        r.texts = *it;
        kept.push_back(std::move(r));
    }
    rows.swap(kept);
}

std::vector<PagedQueryModel::Row> PagedQueryModel::take(Query& q, int count, bool* more)
{
    std::vector<Row> out;
    while (!q.eof() && static_cast<int>(out.size()) < count) {
        out.push_back(readRow(q));
        q.next();
    }
    *more = !q.eof();
    return out;
}

void PagedQueryModel::open(const Spec& spec)
{
    beginResetModel();
    close();
    spec_ = spec;
    names_.clear();
    amounts_.clear();
    rows_.clear();
    try {
        // An index-walked list opens no cursor: walkOn_ alone says that rows remain, and each part
        // runs its own two statements in walk. It needs a narrow list with at least two order
        // expressions; otherwise the plain sorted cursor is used.
        if (spec_.indexWalked && !spec_.keysFrom.isEmpty() && spec_.order.size() > 1) {
            describeWhole();
            walkOn_ = true;
        } else {
            after_ = start(sql({}), nullptr);
        }
    } catch (...) {
        close();
        endResetModel();
        throw;
    }
    endResetModel();
    // The first part is read after the reset ends, so its rows arrive as inserted rows; a failure
    // here propagates with no rows read.
    readMore();
}

std::vector<PagedQueryModel::Row> PagedQueryModel::walk(int count)
{
    const QString first = spec_.order.first();
    const bool started = !rows_.empty();
    // the value `count` rows past the last one read, along the index of the first order expression
    QStringList where;
    if (!spec_.filter.isEmpty())
        where << QLatin1Char('(') + spec_.filter + QLatin1Char(')');
    // After the first part, counting starts past the last row's first value; rows sharing that
    // value are still read by the anchor condition below, but are not counted.
    if (started)
        where << first + QStringLiteral(" > :A0");
    // With count 200, FIRST 1 SKIP 199 gives the first value of the 200th row past that point;
    // with fewer rows left it gives none, and the part reads to the end.
    Query b(tr_, QStringLiteral("SELECT FIRST 1 SKIP %1 ").arg(qMax(0, count - 1)) + first + QLatin1Char(' ') + spec_.keysFrom +
                     (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))) +
                     QStringLiteral(" ORDER BY ") + first);
    bindParams(b);
    if (started)
        bindAnchor(b, rows_.back().order);
    b.open();
    const bool bounded = !b.eof();
    const QVariant bound = bounded ? b.value(0) : QVariant();
    b.close();
    // the rows after the last one read up to that value (the rest of the list when it has fewer)
    QStringList conditions;
    if (started)
        conditions << anchorCondition(false, false);
    // The bound is inclusive, so no row holding the bound value falls between this part and the
    // next.
    if (bounded)
        conditions << first + QStringLiteral(" <= :B");
    Query q(tr_, sql(conditions));
    bindParams(q);
    if (started)
        bindAnchor(q, rows_.back().order);
    if (bounded)
        q.setParam(QStringLiteral("B"), bound);
    q.open();
    // a screen at most, even where many rows share one value
    bool more = false;
    std::vector<Row> got = take(q, count, &more);
    q.close();
    // walkOn_ stays on when a bound was found, even if it was the last row; the next walk then
    // finds nothing and turns it off.
    walkOn_ = bounded || more;
    // Texts are filled after the take, so a row deleted meanwhile can make a part shorter than
    // count.
    fillRows(got);
    return got;
}

void PagedQueryModel::openAtEnd(const Spec& spec)
{
    beginResetModel();
    close();
    spec_ = spec;
    names_.clear();
    amounts_.clear();
    rows_.clear();
    try {
        // Only a descending cursor opens: the list shows its last rows and grows upward through
        // readBefore, while after_ stays empty, so atBottom is true at once.
        before_ = start(sql({}, true), nullptr);
    } catch (...) {
        close();
        endResetModel();
        throw;
    }
    endResetModel();
    readBefore();
}

void PagedQueryModel::openAt(const Spec& spec, const QVariantList& at)
{
    if (!spec.seekable || spec.order.isEmpty() || at.size() != spec.order.size()) {
        // a sorted list: read on until the row is among the rows read, at most a few thousand rows
        open(spec);
        // With kChunk 200 this reads at most the first part plus 25 more (5200 rows), stopping
        // early once find sees the row or the list ends.
        for (int part = 0; part < kSeekParts && find(at) < 0 && readMore(); ++part)
            ;
        return;
    }
    beginResetModel();
    close();
    spec_ = spec;
    names_.clear();
    amounts_.clear();
    rows_.clear();
    try {
        // The cursor below starts at the row itself (inclusive) and the cursor above strictly
        // before it, descending, so the row is read only once.
        after_ = start(sql({anchorCondition(true, false)}), &at);
        before_ = start(sql({anchorCondition(false, true)}, true), &at);
    } catch (...) {
        close();
        endResetModel();
        throw;
    }
    endResetModel();
    readMore();
    // a screen above the row, so the row is not stuck at the top
    readBefore(20);
}

std::unique_ptr<Query> PagedQueryModel::reopen(bool below)
{
    // A list that is not seekable cannot place a new cursor after a row, so the read ends with
    // kInterrupted, which failureText shows as it stands.
    if (!spec_.seekable)
        throw DbError(QString::fromUtf8(kInterrupted));
    // With no rows read yet, the cursor simply starts over from the top (below) or from the end.
    if (rows_.empty())
        return start(sql({}, !below), nullptr);
    const QVariantList at = below ? rows_.back().order : rows_.front().order;
    // An exclusive anchor on the last row (below) or the first row (above, descending) keeps rows
    // already read from being read again.
    return start(sql({anchorCondition(false, !below)}, !below), &at);
}

std::vector<PagedQueryModel::Row> PagedQueryModel::takeFrom(std::unique_ptr<Query>& cursor, int count, bool below)
{
    bool more = false;
    std::vector<Row> got;
    try {
        try {
            got = take(*cursor, count, &more);
        } catch (const DbError& e) {
            // the list transaction is shared: another list ending it closes this cursor too
            cursor.reset();
            // a lost connection, or a read stopped by its bound (reading it again would only be stopped again)
            if (e.connectionLost() || e.cancelled())
                throw;
            // Only one reopen is tried; a second failure goes to the outer catch, which drops the
            // cursor and rethrows.
            cursor = reopen(below);
            got = take(*cursor, count, &more);
        }
        // fillRows runs inside the try, so a failure there drops the cursor as well.
        fillRows(got);
    } catch (...) {
        cursor.reset();
        throw;
    }
    // A cursor with no rows left is dropped, which is what atTop, atBottom and canFetchMore test.
    if (!more)
        cursor.reset();
    return got;
}

QString PagedQueryModel::failureText(const DbError& e)
{
    return e.message() == QString::fromUtf8(kInterrupted) ? e.message() : e.userText();
}

bool PagedQueryModel::readMore(int count)
{
    if (!after_ && !walkOn_)
        return false;
    std::vector<Row> got;
    if (walkOn_) {
        try {
            got = walk(count);
        } catch (...) {
            // A failed walk ends the walking, so atBottom reports the end and the view stops
            // fetching; the rows read stay.
            walkOn_ = false;
            throw;
        }
    } else {
        got = takeFrom(after_, count, true);
    }
    if (got.empty())
        return false;
    // Rows go at the end, numbered from the old row count; an empty part is never inserted.
    beginInsertRows(QModelIndex(), rows(), rows() + static_cast<int>(got.size()) - 1);
    for (Row& r : got)
        rows_.push_back(std::move(r));
    endInsertRows();
    return true;
}

bool PagedQueryModel::readBefore(int count)
{
    if (!before_)
        return false;
    std::vector<Row> got = takeFrom(before_, count, false);
    if (got.empty())
        return false;
    beginInsertRows(QModelIndex(), 0, static_cast<int>(got.size()) - 1);
    // The part arrives in descending order, and pushing each row to the front in turn restores
    // ascending order: rows 9, 8, 7 read above row 10 give 7, 8, 9, 10.
    for (Row& r : got)
        rows_.push_front(std::move(r));
    endInsertRows();
    return true;
}

int PagedQueryModel::find(const QVariantList& at) const
{
    // A linear scan over the rows read; values are compared as text, so an integer 5 and the
    // string "5" match, and values of another length never match.
    for (int i = 0; i < rows(); ++i) {
        const QVariantList& o = rows_[static_cast<size_t>(i)].order;
        if (o.size() != at.size())
            continue;
        bool same = true;
        for (int j = 0; j < o.size() && same; ++j)
            same = o[j].toString() == at[j].toString();
        if (same)
            return i;
    }
    return -1;
}

QVariantList PagedQueryModel::orderValues(int row) const
{
    return row >= 0 && row < rows() ? rows_[static_cast<size_t>(row)].order : QVariantList();
}

QString PagedQueryModel::text(int row, int column) const
{
    // Any cell out of range reads as an empty string.
    if (row < 0 || row >= rows() || column < 0 || column >= names_.size())
        return QString();
    return rows_[static_cast<size_t>(row)].texts[column];
}

int PagedQueryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows(); }
int PagedQueryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(names_.size()); }

QVariant PagedQueryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Amount columns are right-aligned; besides that, only the display role is answered.
    if (role == Qt::TextAlignmentRole && index.column() < static_cast<int>(amounts_.size()) && amounts_[index.column()])
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    return text(index.row(), index.column());
}

QVariant PagedQueryModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role == Qt::DisplayRole && o == Qt::Horizontal && section >= 0 && section < heads_.captions.size())
        return heads_.captions[section];
    return QAbstractTableModel::headerData(section, o, role);
}

// Only the cursor below or a pending walk counts here; rows above the first one are read by
// readBefore alone, never through fetchMore.
bool PagedQueryModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && (after_ != nullptr || walkOn_); }

void PagedQueryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // Only a DbError is turned into readFailed; any other exception leaves fetchMore.
    try {
        readMore();
    } catch (const DbError& e) {
        // the cursor is gone; the rows read stay
        emit readFailed(failureText(e));
    }
}

} // namespace kvp::widgets
