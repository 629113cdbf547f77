/*
 * Shows a ListWindowLogic model in a read-only table with single-row selection and routes input to
 * the logic. A double click goes by logic.doubleClick() to the journal viewer, a nested payments
 * list or a chosen key. A key filter on the grid handles F7 search, F1 report and Delete. Database
 * errors are reported through UserDialogs. The logic, database, utilities and dialogs are
 * references that must outlive the window.
 */
#include "widgets/list_window.h"
#include "db/field_check.h"
#include "widgets/journal_window.h"
#include "widgets/search_window.h"
#include "db/database.h"
#include "util/user_dialogs.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>
#include "widgets/namespaces.h"

namespace kvp::widgets {

ListWindow::ListWindow(ListWindowLogic& logic, Database& db, DbUtils& utils, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), logic_(logic), db_(db), utils_(utils), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("ListWindow"));
    setWindowTitle(logic.caption());
    resize(800, 500);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("gridList"));
    grid_->setModel(&logic_.model());
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    // The window filters the grid's own keys, so F7, F1 and Delete are handled before QTableView
    // sees them.
    grid_->installEventFilter(this);
    fit_columns(*grid_, logic_.model().widths());
    fit_window(*this, *grid_, 50, 50);
    v->addWidget(grid_);
    // The first row becomes current only when one exists; on an empty list currentIndex().row() is
    // -1 and the logic's range checks turn F1 and Delete into no-ops.
    if (logic_.model().rows() > 0)
        grid_->setCurrentIndex(logic_.model().index(0, 0));
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { doubleClick(i.row()); });
}

void ListWindow::doubleClick(int row)
{
    // Rows outside the model are ignored.
    if (row < 0 || row >= logic_.model().rows())
        return;
    switch (logic_.doubleClick()) {
    case ListWindowLogic::DoubleClick::Journal: {
        JournalViewer viewer(db_);
        QStringList ids;
        // The viewer gets every row's key with the clicked row as its start, so << and >> walk the
        // whole list.
        for (int r = 0; r < logic_.model().rows(); ++r)
            ids << logic_.key(r);
        viewer.setList(ids, row);
        JournalWindow w(viewer, this);
        w.exec();
        break;
    }
    case ListWindowLogic::DoubleClick::Payments: {
        // The payments list runs paymentsSql with :UID bound to the clicked row's key and opens as
        // a nested modal ListWindow on the same services.
        ListWindowLogic payments(db_, utils_, dialogs_, QStringLiteral("Платежи"), logic_.paymentsSql(),
                                 {{QStringLiteral("UID"), logic_.key(row)}});
        try {
            payments.open();
        } catch (const DbError& e) {
            // If loading fails the error is shown and no window opens.
            dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
            return;
        }
        ListWindow w(payments, db_, utils_, dialogs_, this);
        w.exec();
        break;
    }
    case ListWindowLogic::DoubleClick::Choose:
        // The key is kept for chosen() and the dialog is accepted.
        chosen_ = logic_.key(row);
        accept();
        break;
    case ListWindowLogic::DoubleClick::None:
        break;
    }
}

bool ListWindow::eventFilter(QObject* o, QEvent* e)
{
    if (o == grid_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const int row = grid_->currentIndex().row();
        switch (k->key()) {
        case Qt::Key_F7:
            // F7 is consumed whether or not the search finds anything.
            SearchWindow::run(*grid_, dialogs_, this);
            return true;
        case Qt::Key_F1:
            // F1 acts only on export lists (first column EXP_UID) and only when showText is set,
            // but it is consumed in every case.
            if (logic_.firstColumn() == QLatin1String("EXP_UID") && showText) {
                try {
                    showText(logic_.caption(), logic_.reportText(row));
                } catch (const DbError& ex) {
                    dialogs_.message(ex.message(), QString(), UserDialogs::Icon::Error);
                }
            }
            return true;
        case Qt::Key_Delete:
            try {
                // remove reloads the model; the current row stays at the same number or moves to
                // the new last row: deleting row 4 of 5 leaves 4 rows and selects row 3.
                if (logic_.remove(row) && logic_.model().rows() > 0)
                    grid_->setCurrentIndex(logic_.model().index(qMin(row, logic_.model().rows() - 1), 0));
            } catch (const DbError& ex) {
                dialogs_.message(ex.message(), QString(), UserDialogs::Icon::Error);
            }
            return true;
        default:
            break;
        }
    }
    // Other keys and events go to the base class, so the grid handles them normally.
    return QDialog::eventFilter(o, e);
}

} // namespace kvp::widgets
