/*
 * A table model that keeps a statement's rows as display texts. load opens the statement, takes
 * the column names, amount flags and captions from it and reads every row, or only a first part
 * when loadInParts gave a part size. In that case the open cursor is kept in cursor_, and the
 * view's fetchMore calls readMore for each further part until the cursor reaches its end. Amount
 * columns are formatted through amount() and right-aligned.
 */
#include "widgets/row_set.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "widgets/namespaces.h"

namespace kvp::widgets {

RowSetModel::RowSetModel(QObject* parent) : QAbstractTableModel(parent) {}

RowSetModel::~RowSetModel() = default;

std::vector<QStringList> RowSetModel::readRows(Query& q, int count) const
{
    std::vector<QStringList> out;
    const int n = static_cast<int>(columns_.size());
    // A count below zero reads to the end of the result; any other count reads at most that many
    // rows.
    for (int got = 0; !q.eof() && (count < 0 || got < count); q.next(), ++got) {
        QStringList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << (amounts_[i] && !q.isNull(i) ? q.amount(i).toString() : q.text(i));
        out.push_back(std::move(row));
    }
    return out;
}

void RowSetModel::loadInParts(Transaction& tr, const QString& sql, const QVariantMap& params, int chunk)
{
    // The part size reaches load through chunk_, which load takes and zeroes.
    chunk_ = chunk;
    load(tr, sql, params);
}

bool RowSetModel::readMore()
{
    if (!cursor_)
        return false;
    const int before = rows();
    std::vector<QStringList> added;
    try {
        added = readRows(*cursor_, chunk_);
    } catch (...) {
        // A failed read drops the cursor so canFetchMore stops; the rows already read stay.
        cursor_.reset();
        throw;
    }
    // The cursor is also dropped at its end, so a part that reaches eof is the last one the view
    // asks for.
    if (cursor_->eof())
        cursor_.reset();
    if (added.empty())
        return false;
    beginInsertRows(QModelIndex(), before, before + static_cast<int>(added.size()) - 1);
    for (QStringList& r : added)
        rows_.push_back(std::move(r));
    endInsertRows();
    return true;
}

bool RowSetModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && cursor_ != nullptr; }

void RowSetModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    try {
        readMore();
    } catch (const DbError&) {
        // the cursor is gone with its transaction; the rows read stay
    }
}

void RowSetModel::load(Transaction& tr, const QString& sql, const QVariantMap& params)
{
    beginResetModel();
    cursor_.reset();
    columns_.clear();
    amounts_.clear();
    rows_.clear();
    // chunk_ stays zero during the load and is set back only when rows remain, so it is nonzero
    // only while a cursor is kept.
    const int chunk = chunk_;
    chunk_ = 0;
    try {
        auto cursor = std::make_unique<Query>(tr, sql);
        Query& q = *cursor;
        DbUtils::bindMap(q, params);
        q.open();
        const int n = q.fieldCount();
        // The captions are created with the first transaction loaded and reused for every later
        // load.
        if (!known_)
            known_.emplace(tr);
        heads_ = ColumnHeads::of(q, *known_);
        for (int i = 0; i < n; ++i) {
            const FieldInfo& f = q.fieldInfo(i);
            columns_ << f.name;
            amounts_.push_back(f.isFloating() || (f.isNumeric() && f.scale == -2));
        }
        // -1 reads the whole result when no part size was given.
        rows_ = readRows(q, chunk > 0 ? chunk : -1);
        if (chunk > 0 && !q.eof()) {
            chunk_ = chunk;
            cursor_ = std::move(cursor);
        }
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

void RowSetModel::clear()
{
    // Only the rows go; columns and captions stay, so the headers remain shown.
    beginResetModel();
    cursor_.reset();
    rows_.clear();
    endResetModel();
}

QString RowSetModel::text(int row, int column) const
{
    if (row < 0 || row >= rows() || column < 0 || column >= columns_.size())
        return QString();
    return rows_[row][column];
}

int RowSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows(); }
int RowSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(columns_.size()); }

QVariant RowSetModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::TextAlignmentRole && index.isValid() && isAmount(index.column()))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return text(index.row(), index.column());
}

QVariant RowSetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role == Qt::DisplayRole && o == Qt::Horizontal && section >= 0 && section < columns_.size())
        return section < heads_.captions.size() ? heads_.captions[section] : columns_[section];
    return QAbstractTableModel::headerData(section, o, role);
}

} // namespace kvp::widgets
