/*
 * Runs a modal search over one grid column. The window's GridSearch gives a row for the typed
 * text, and moveTo makes that row the grid's current one and scrolls to it. When there is no hit,
 * it says so and goes back to the row that was current when the window opened.
 */
#include "widgets/search_window.h"
#include "util/user_dialogs.h"
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include "widgets/namespaces.h"

namespace kvp::widgets {

// A grid with no current cell searches column 0, and startRow_ is then -1, so a miss leaves the
// grid where it is.
SearchWindow::SearchWindow(QTableView& grid, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), grid_(grid), dialogs_(dialogs), search_(*grid.model(), qMax(0, grid.currentIndex().column())),
      startRow_(grid.currentIndex().row())
{
    setObjectName(QStringLiteral("SearchWindow"));
    const QString title = grid.model()->headerData(search_.column(), Qt::Horizontal).toString();
    setWindowTitle(QStringLiteral("Поиск по полю \"") + title + QStringLiteral("\""));
    auto* l = new QHBoxLayout(this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edSearch"));
    l->addWidget(edit_, 1);
    auto* b = new QPushButton(QStringLiteral("Найти"), this);
    b->setObjectName(QStringLiteral("btnFind"));
    b->setDefault(true);
    l->addWidget(b);
    connect(b, &QPushButton::clicked, this, &SearchWindow::find);
    resize(380, 60);
}

void SearchWindow::moveTo(int row)
{
    // A grid with one selected row shows the current row by its selection, so the selection moves with it;
    // a grid of several selected rows keeps them and draws its current row itself.
    const QModelIndex i = grid_.model()->index(row, search_.column());
    const auto flags = grid_.selectionMode() == QAbstractItemView::SingleSelection
                           ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                           : QItemSelectionModel::NoUpdate;
    grid_.selectionModel()->setCurrentIndex(i, flags);
    grid_.scrollTo(i);
}

void SearchWindow::find()
{
    const int row = search_.find(edit_->text());
    // A negative row from the search counts as no hit.
    if (row < 0) {
        dialogs_.message(QStringLiteral("Ничего не найдено."));
        if (startRow_ >= 0 && startRow_ < grid_.model()->rowCount())
            moveTo(startRow_);
        return;
    }
    moveTo(row);
}

void SearchWindow::run(QTableView& grid, UserDialogs& dialogs, QWidget* parent)
{
    // This is checked before construction, because the constructor dereferences the grid's model
    // for the search and the title.
    if (!grid.model())
        return;
    SearchWindow w(grid, dialogs, parent);
    w.exec();
}

} // namespace kvp::widgets
