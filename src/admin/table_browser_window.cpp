/*
 * Shows a TableBrowser's list in a grid and turns toolbar actions, header clicks and keys into
 * browser calls. Record work goes through the openRecord callback; when it reports a change, the
 * list reopens at the row it was on. Scrolling to the grid's top reads the rows before the first
 * one read. A DbError from the browser is shown through UserDialogs and does not leave these
 * handlers. During a search the dialog filters the application's events so Escape can stop it.
 */
#include "admin/table_browser_window.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include "widgets/table_metadata.h"
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include "admin/namespaces.h"

namespace kvp::admin {

TableBrowserWindow::TableBrowserWindow(TableBrowser& browser, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), browser_(browser), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("list_view"));
    setWindowTitle(browser_.caption());
    resize(800, 500);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    // New, Copy and Delete need the right to change an editable table. Edit is always on, since
    // runRecord turns it into view.
    const bool change = browser_.mayChange() && browser_.editable();
    const struct {
        const char* name;
        const char* text;
        const char* mode;
        bool enabled;
    } buttons[] = {
        {"btnNew", "Новая запись", "new", change},
        {"btnCopy", "Копировать", "copy", change},
        {"btnEdit", "Изменить", "edit", true},
        {"btnDelete", "Удалить", "del", change},
    };
    for (const auto& b : buttons) {
        QAction* a = bar->addAction(QString::fromUtf8(b.text));
        a->setObjectName(QString::fromLatin1(b.name));
        a->setEnabled(b.enabled);
        const QString mode = QString::fromLatin1(b.mode);
        connect(a, &QAction::triggered, this, [this, mode] { runRecord(mode); });
    }
    QAction* find = bar->addAction(QStringLiteral("Поиск"));
    find->setObjectName(QStringLiteral("btnSearch"));
    connect(find, &QAction::triggered, this, [this] { search(); });
    v->addWidget(bar);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("gridList"));
    grid_->setModel(&browser_.model());
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setSectionsClickable(true);
    // The filter gives the grid its keys: Ctrl+End, Ctrl+Home, F7, Delete and Enter.
    grid_->installEventFilter(this);
    v->addWidget(grid_);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { sortBy(c); });
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { runRecord(QStringLiteral("edit")); });
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { readAboveWhenAtTop(); });
    // Every model reset hides the key columns again.
    connect(&browser_.model(), &QAbstractItemModel::modelReset, this, [this] { shown(); });
    // reading on as the grid scrolls: told after the view's own update, not inside it
    connect(&browser_.model(), &PagedQueryModel::readFailed, this,
            [this](const QString& text) { dialogs_.message(text, QString(), UserDialogs::Icon::Error); }, Qt::QueuedConnection);
    shown();
    widgets::fit_columns(*grid_, browser_.model().heads().widths);
    widgets::fit_window(*this, *grid_, 50, 50);
    // On an empty list this does nothing.
    setCurrent(0);
}

void TableBrowserWindow::shown()
{
    // Result columns from firstKeyColumn() on are keys and stay hidden.
    const int keys = browser_.firstKeyColumn();
    for (int c = 0; c < browser_.model().columnCount(); ++c)
        grid_->setColumnHidden(c, c >= keys);
}

void TableBrowserWindow::setCurrent(int row)
{
    if (row < 0 || row >= browser_.model().rows())
        return;
    // Keeps the current column, or column 0 when there is none.
    grid_->setCurrentIndex(browser_.model().index(row, qMax(0, grid_->currentIndex().column())));
    grid_->scrollTo(grid_->currentIndex());
}

void TableBrowserWindow::readAboveWhenAtTop()
{
    // Only at the scroll bar's minimum, and only while earlier rows remain.
    if (grid_->verticalScrollBar()->value() != grid_->verticalScrollBar()->minimum() || browser_.model().atTop())
        return;
    const int before = browser_.model().rows();
    const QModelIndex current = grid_->currentIndex();
    try {
        browser_.model().readBefore();
    } catch (const DbError& e) {
        dialogs_.message(TableBrowser::failureText(e), QString(), UserDialogs::Icon::Error);
        return;
    }
    const int added = browser_.model().rows() - before;
    if (added > 0) {
        // With the per-row scrolling a QTableView has by default, moving by the added count keeps
        // the same rows in view. Example: 200 rows read before current row 5 make it row 205.
        grid_->verticalScrollBar()->setValue(added);
        if (current.isValid())
            grid_->setCurrentIndex(browser_.model().index(current.row() + added, current.column()));
    }
}

void TableBrowserWindow::runRecord(const QString& mode)
{
    const int row = grid_->currentIndex().row();
    const bool change = browser_.mayChange() && browser_.editable();
    // New, Copy and Delete are refused without the change right. The warning is shown only when
    // the right is missing, not for a view-only table.
    if (mode != QLatin1String("edit") && mode != QLatin1String("view") && !change) {
        if (!browser_.mayChange())
            dialogs_.message(QString::fromUtf8(TableBrowser::kAdminOnly), QString(), UserDialogs::Icon::Warning);
        return;
    }
    if (mode != QLatin1String("new") && row < 0)
        return;
    // Without the change right, edit opens the record for viewing.
    const QString m = mode == QLatin1String("edit") && !change ? QStringLiteral("view") : mode;
    if (!openRecord)
        return;
    // The row's order values are taken before the callback, which may change or remove the row.
    const QVariantList at = browser_.model().orderValues(row);
    if (openRecord(m, row))
        reopenAt(at);
}

void TableBrowserWindow::reopenAt(const QVariantList& at)
{
    try {
        if (at.isEmpty())
            browser_.model().open(browser_.model().spec());
        else
            browser_.openAt(at);
    } catch (const DbError& e) {
        dialogs_.message(TableBrowser::failureText(e), QString(), UserDialogs::Icon::Error);
        return;
    }
    const int row = browser_.model().find(at);
    // A row no longer found leaves the current row, clamped into range: row 15 of 10 rows becomes
    // row 9.
    setCurrent(row >= 0 ? row : qMin(browser_.model().rows() - 1, qMax(0, grid_->currentIndex().row())));
}

void TableBrowserWindow::toEnd()
{
    try {
        browser_.openAtEnd();
    } catch (const DbError& e) {
        dialogs_.message(TableBrowser::failureText(e), QString(), UserDialogs::Icon::Error);
        return;
    }
    setCurrent(browser_.model().rows() - 1);
}

void TableBrowserWindow::toTop()
{
    try {
        // Applying the current sort again reopens at the top.
        browser_.sortBy(browser_.sortColumn());
    } catch (const DbError& e) {
        dialogs_.message(TableBrowser::failureText(e), QString(), UserDialogs::Icon::Error);
        return;
    }
    setCurrent(0);
}

void TableBrowserWindow::sortBy(int column)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        browser_.sortBy(column);
    } catch (const DbError& e) {
        // The wait cursor is restored before the message so that it is not shown over the dialog.
        QApplication::restoreOverrideCursor();
        dialogs_.message(TableBrowser::failureText(e), QString(), UserDialogs::Icon::Error);
        // the list is left in key order, not empty
        try {
            // A failure here as well is not reported a second time.
            browser_.sortBy(-1);
        } catch (const DbError&) {
        }
        setCurrent(0);
        return;
    }
    QApplication::restoreOverrideCursor();
    setCurrent(0);
}

void TableBrowserWindow::search()
{
    const int column = qMax(0, grid_->currentIndex().column());
    const QString caption = browser_.model().headerData(column, Qt::Horizontal).toString();
    const auto text = dialogs_.askText(QStringLiteral("Поиск"), QStringLiteral("Поиск по полю \"") + caption + QLatin1Char('"'));
    if (!text || text->isEmpty())
        return;
    // stop_ is reset for this search. The application-wide filter sees Escape in any widget while
    // keepGoing runs processEvents.
    stop_ = false;
    searching_ = true;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int hit = -1;
    // Taken before the search, which may reopen the model.
    const QVariantList from = browser_.model().orderValues(grid_->currentIndex().row());
    try {
        hit = browser_.search(column, grid_->currentIndex().row(), *text, [this] {
            QApplication::processEvents();
            return !stop_;
        });
    } catch (const DbError& e) {
        // -3 marks a failure, so neither a hit nor "nothing found" follows. A stop (-2) shows
        // nothing.
        hit = -3;
        QApplication::restoreOverrideCursor();
        dialogs_.message(TableBrowser::failureText(e), QString(), UserDialogs::Icon::Error);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // a search stopped by its bound leaves the list as it was; after any other failure (a lost
        // connection ends the list's cursors) the list opens again where it was
        if (!e.cancelled() || browser_.sortColumn() >= 0)
            reopenAt(from);
    }
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    searching_ = false;
    if (hit >= 0)
        grid_->setCurrentIndex(browser_.model().index(hit, column)), grid_->scrollTo(grid_->currentIndex());
    else if (hit == -1)
        dialogs_.message(QStringLiteral("Ничего не найдено."));
}

bool TableBrowserWindow::eventFilter(QObject* o, QEvent* e)
{
    // During a search Escape is consumed for any object and only asks the search to stop.
    if (searching_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        stop_ = true;
        return true;
    }
    if (o == grid_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_End && (k->modifiers() & Qt::ControlModifier)) {
            toEnd();
            return true;
        }
        if (k->key() == Qt::Key_Home && (k->modifiers() & Qt::ControlModifier)) {
            toTop();
            return true;
        }
        if (k->key() == Qt::Key_F7) {
            search();
            return true;
        }
        if (k->key() == Qt::Key_Delete) {
            runRecord(QStringLiteral("del"));
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            runRecord(QStringLiteral("edit"));
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace kvp::admin
