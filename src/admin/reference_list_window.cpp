/*
 * Shows reference rows in a read-only, single-selection grid. The rows come from a RowSetModel
 * seen through TitledModel, which replaces the horizontal titles. load runs a statement in the
 * main transaction and remembers it for reload. Keys and double clicks are passed to the owner's
 * callbacks. select puts the previously current key back after each read.
 */
#include "admin/reference_list_window.h"
#include "db/database.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include "widgets/search_window.h"
#include "widgets/table_metadata.h"
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include "admin/namespaces.h"

namespace kvp::admin {

QVariant TitledModel::headerData(int section, Qt::Orientation o, int role) const
{
    // Sections without a title fall back to the source model's header.
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles.size())
        return titles[section];
    return QIdentityProxyModel::headerData(section, o, role);
}

ReferenceListWindow::ReferenceListWindow(Database& db, UserDialogs& dialogs, const QString& caption, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs)
{
    setWindowTitle(caption);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    titled_.setSourceModel(&model_);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setModel(&titled_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    // Keys arrive at the grid itself, but wheel events arrive at its viewport, so both are
    // filtered.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    v->addWidget(grid_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->hide();
    v->addWidget(status_);
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (doubleClicked && i.isValid())
            doubleClicked(i.row());
    });
    resize(760, 420);
}

void ReferenceListWindow::setTitles(const QStringList& titles, const std::vector<int>& widths)
{
    titled_.titles = titles;
    widths_ = widths;
}

void ReferenceListWindow::setStatusText(const QString& text)
{
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

void ReferenceListWindow::load(const QString& sql, const QVariantMap& params)
{
    // The current key is read before the model is replaced, because the old rows are gone
    // afterwards.
    const QString key = current(keyColumn);
    sql_ = sql;
    params_ = params;
    try {
        model_.load(db_.main(), sql, params);
        // The commit ends the read transaction; on any failure it is rolled back and the exception
        // passes on to the caller.
        db_.main().commit();
    } catch (...) {
        db_.main().rollback();
        throw;
    }
    std::vector<int> widths = widths_;
    // Columns without a set width get 0.
    widths.resize(model_.columnCount(), 0);
    widgets::fit_columns(*grid_, widths);
    select(key);
}

bool ReferenceListWindow::reload()
{
    try {
        load(sql_, params_);
        return true;
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
}

int ReferenceListWindow::currentRow() const
{
    const QModelIndex i = grid_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

QString ReferenceListWindow::current(int column) const
{
    const int row = currentRow();
    return row < 0 || row >= model_.rows() ? QString() : model_.text(row, column);
}

void ReferenceListWindow::select(const QString& key)
{
    if (model_.rows() == 0)
        return;
    int row = 0;
    // An empty key, or a key that is not found, leaves row 0 current.
    for (int r = 0; !key.isEmpty() && r < model_.rows(); ++r)
        if (model_.text(r, keyColumn) == key) {
            row = r;
            break;
        }
    grid_->setCurrentIndex(titled_.index(row, 0));
}

bool ReferenceListWindow::eventFilter(QObject* o, QEvent* e)
{
    if (o == grid_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_F7) {
            widgets::SearchWindow::run(*grid_, dialogs_, this);
            return true;
        }
        if (keyPressed && keyPressed(key))
            return true;
    }
    if (o == grid_->viewport() && e->type() == QEvent::Wheel && model_.rows() > 0) {
        // the wheel moves the current row, as the keyboard would
        const int notches = static_cast<QWheelEvent*>(e)->angleDelta().y() / 120;
        // One notch is 120 units of angle delta; from row 10, one notch up with 3 lines per notch
        // gives row 7. The result is clamped to the rows, and with no current row it counts from
        // row 0.
        const int row = std::clamp(std::max(currentRow(), 0) - notches * QApplication::wheelScrollLines(), 0, model_.rows() - 1);
        grid_->setCurrentIndex(titled_.index(row, std::max(grid_->currentIndex().column(), 0)));
        return true;
    }
    return QDialog::eventFilter(o, e);
}

} // namespace kvp::admin
