/*
 * Keeps the payment grid's rows in memory as a vector of PaymentRow and shows them through Qt's
 * table model interface. setRows replaces the whole list with a model reset, while appendRows and
 * insertRows add rows of a list read in parts, at the end or before a given row. When the view
 * scrolls past the last row, canFetchMore and fetchMore call the hasMore and readMore callbacks
 * the owner sets. data maps each column to a row field through cell, shows the sum column
 * right-aligned in a fixed-pitch font, and colours text by PRNSTAT. PaymentGridDelegate reads
 * PRNSTAT back through PrnStatRole to keep corrected rows red when selected and to shade the
 * current row.
 */
#include "shell/payment_list_model.h"
#include <QBrush>
#include <QColor>
#include <QAbstractItemView>
#include <QPalette>
#include <QTimer>
#include <memory>
#include "shell/namespaces.h"

namespace kvp::shell {

PaymentListModel::PaymentListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Each font gets a style hint, so Qt falls back to a font of the same kind when the named
    // family is not installed.
    sumFont_ = QFont(QStringLiteral("Courier New"));
    sumFont_.setStyleHint(QFont::TypeWriter);
    textFont_ = QFont(QStringLiteral("MS Sans Serif"));
    textFont_.setStyleHint(QFont::SansSerif);
}

void PaymentListModel::setRows(std::vector<PaymentRow> rows)
{
    beginResetModel();
    // The old rows move into a shared_ptr so the timer lambda below can own them after this call
    // returns; for a list of 1000 rows or fewer, they are freed when `old` goes out of scope here.
    auto old = std::make_shared<std::vector<PaymentRow>>(std::move(rows_));
    rows_ = std::move(rows);
    endResetModel();
    // the rows of a long list are freed once the program is idle, not while the cashier waits for the new one
    if (old->size() > 1000)
        QTimer::singleShot(0, this, [old] { old->clear(); });
}

void PaymentListModel::appendRows(std::vector<PaymentRow> rows)
{
    if (rows.empty())
        return;
    const int first = this->rows();
    // The inserted range runs from `first` to first + n - 1, so appending 20 rows to 100 announces
    // rows 100 to 119; an empty vector returns early because an empty range cannot be announced.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

void PaymentListModel::insertRows(int at, std::vector<PaymentRow> rows)
{
    if (rows.empty())
        return;
    // `at` is clamped to 0 through rows(), so inserting at rows() is the same as appending.
    at = qBound(0, at, this->rows());
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.begin() + at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

bool PaymentListModel::canFetchMore(const QModelIndex& parent) const
{
    // hasMore is tested for being set before it is called; when it is unset, the view never asks
    // for more rows.
    return !parent.isValid() && hasMore && hasMore();
}

void PaymentListModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent) && readMore)
        readMore();
}

// rightJustified pads to 10 characters but does not cut longer text, so a wider amount is shown
// whole.
QString PaymentListModel::sumText(Money m) { return m.text().rightJustified(10, QLatin1Char(' ')); }

int PaymentListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows(); }

int PaymentListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(PaymentList::columns().size());
}

QString PaymentListModel::cell(const PaymentRow& r, int column) const
{
    // The cases follow the order of PaymentList::columns(): kSumColumn (5) and kUidColumn (1) must
    // stay in line with them. Any other column shows empty text.
    switch (column) {
    case 0: return r.ndoc;
    case 1: return r.uid;
    case 2: return r.dat;
    case 3: return r.tim;
    case 4: return r.prim;
    case 5: return sumText(r.sum);
    case 6: return r.fio;
    case 7: return r.oper;
    case 8: return r.prnstat;
    case 9: return r.pmnt_cm;
    case 10: return r.spayee;
    case 11: return r.n_plat;
    }
    return QString();
}

QVariant PaymentListModel::data(const QModelIndex& index, int role) const
{
    // The row check keeps a stale index from a view that has not yet caught up with a reset from
    // reading past the end of rows_.
    if (!index.isValid() || index.row() >= rows())
        return QVariant();
    const PaymentRow& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cell(r, index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == PaymentList::kSumColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
        return index.column() == PaymentList::kSumColumn ? sumFont_ : textFont_;
    case Qt::ForegroundRole:
        // Only "1" and "2" set a colour; any other PRNSTAT leaves the view's default text colour.
        if (r.prnstat == QLatin1String("1"))
            return QBrush(QColor(0, 128, 0));
        if (r.prnstat == QLatin1String("2"))
            return QBrush(Qt::red);
        return QVariant();
    case PrnStatRole:
        return r.prnstat;
    }
    return QVariant();
}

QVariant PaymentListModel::headerData(int section, Qt::Orientation o, int role) const
{
    const auto& cols = PaymentList::columns();
    if (role == Qt::DisplayRole && o == Qt::Horizontal && section >= 0 && section < static_cast<int>(cols.size()))
        return cols[static_cast<size_t>(section)].caption;
    return QAbstractTableModel::headerData(section, o, role);
}

void PaymentGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The current row is highlighted apart from the selected rows: a lighter shade of the selection colour.
    const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
    // The view's current row is shaded only when it is not also selected, so selected rows keep
    // the normal highlight.
    if (view && view->currentIndex().row() == index.row() && !(option->state & QStyle::State_Selected)) {
        const QColor hi = option->palette.color(QPalette::Highlight);
        const QColor base = option->palette.color(QPalette::Base);
        // Each channel is one third of the highlight and two thirds of the base; for a highlight
        // of (0,120,215) on white, this gives (170,210,241).
        option->backgroundBrush = QColor((hi.red() + 2 * base.red()) / 3, (hi.green() + 2 * base.green()) / 3,
                                         (hi.blue() + 2 * base.blue()) / 3);
    }
    const QString st = index.data(PaymentListModel::PrnStatRole).toString();
    // Corrected rows get red for both normal and highlighted text, so they stay red when selected.
    // Every other row gets white selected text, including green rows.
    if (st == QLatin1String("2")) {
        option->palette.setColor(QPalette::HighlightedText, Qt::red);
        option->palette.setColor(QPalette::Text, Qt::red);
    } else {
        option->palette.setColor(QPalette::HighlightedText, Qt::white);
    }
}

} // namespace kvp::shell
