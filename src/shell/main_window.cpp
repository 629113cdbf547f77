/*
 * Builds the main window's menu, tool bar, payment grid, comment panel and status bar, then hands
 * the window's life events to callbacks set by the caller. Menu entries come from menu_table(),
 * are kept by id and run their command through the registry; MenuState pushes visibility changes
 * through a listener that the destructor removes. The first show queues onFirstActivation once,
 * and later activations call onActivation only after setStarted(true). Closing asks the user only
 * when someone is logged in and closeNow() was not used.
 */
#include "shell/main_window.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "util/user_dialogs.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include "shell/namespaces.h"

namespace kvp::shell {

Form1::Form1(MenuState& menus, CommandRegistry& commands, UserDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), menus_(menus), commands_(commands), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Прием платежей"));
    resize(1000, 700); // with a window frame within a 1024 x 768 screen
    buildMenu();
    buildToolBar();
    buildCentral();
    // Panel 0 stretches in the normal area; panels 1 and 2 are permanent widgets on the right
    // edge.
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("statusPanel%1").arg(i));
        panels_ << l;
        if (i == 0)
            statusBar()->addWidget(l, 1);
        else
            statusBar()->addPermanentWidget(l);
    }
    panels_[1]->setMinimumWidth(110);
    panels_[2]->setMinimumWidth(100);
    // Clicks on panel 2, the connection state, are caught in eventFilter.
    panels_[2]->installEventFilter(this);
    // The destructor clears this listener, so MenuState never calls into a destroyed window.
    menus_.setListener([this](const QString& id, bool v) { applyVisibility(id, v); });
}

Form1::~Form1() { menus_.setListener({}); }

void Form1::buildMenu()
{
    // every top-level item of the administrator in department "0000" fits a 1024-pixel screen
    menuBar()->setStyleSheet(QStringLiteral("QMenuBar { spacing: 0px; } QMenuBar::item { padding: 3px 3px; }"));
    QFont menuFont = menuBar()->font();
    menuFont.setPointSizeF(menuFont.pointSizeF() * 0.9);
    menuBar()->setFont(menuFont);
    // Parent entries must come before their children in menu_table(): a child finds its menu in
    // menus__ by the parent id.
    for (const MenuEntry& e : menu_table()) {
        const QString id = QString::fromLatin1(e.id);
        const QString parent = QString::fromLatin1(e.parent);
        QAction* a = nullptr;
        if (e.submenu) {
            QMenu* m = menuBar()->addMenu(e.caption);
            m->setObjectName(id);
            menus__.insert(id, m);
            a = m->menuAction();
        } else if (parent.isEmpty()) {
            a = menuBar()->addAction(e.caption);
        } else {
            QMenu* m = menus__.value(parent);
            // A separator is skipped at the top of a still-empty menu, so no menu starts with one.
            if (e.separatorBefore && !m->isEmpty())
                m->addSeparator();
            a = m->addAction(e.caption);
        }
        a->setObjectName(id);
        actions_.insert(id, a);
        // Submenu headers only open their menu; every other entry runs the command registered
        // under its own id.
        if (!e.submenu)
            connect(a, &QAction::triggered, this, [this, id] { commands_.run(id); });
    }
    // Once every action exists, the visibility MenuState already holds is applied; ids it does not
    // list keep the default visible state.
    for (auto it = menus_.all().constBegin(); it != menus_.all().constEnd(); ++it)
        applyVisibility(it.key(), it.value());
}

void Form1::buildToolBar()
{
    auto* bar = addToolBar(QStringLiteral("Платежи"));
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->addWidget(new QLabel(QStringLiteral("Платежи за  "), bar));
    day_ = new QDateEdit(bar);
    day_->setObjectName(QStringLiteral("dtpDay"));
    day_->setCalendarPopup(true);
    day_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    day_->setDate(QDate::currentDate());
    bar->addWidget(day_);
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral("Смена №"), bar));
    shift_ = new QComboBox(bar);
    shift_->setObjectName(QStringLiteral("cbShift"));
    shift_->setEditable(false);
    shift_->setMinimumContentsLength(28);
    shift_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bar->addWidget(shift_);
    bar->addSeparator();
    current_ = new QCheckBox(QStringLiteral("Платежи текущей смены"), bar);
    current_->setObjectName(QStringLiteral("chkCurrentShift"));
    bar->addWidget(current_);
    bar->addSeparator();
    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("lblStatus"));
    bar->addWidget(status_);
    gauge_ = new QProgressBar(bar);
    gauge_->setObjectName(QStringLiteral("gauge"));
    gauge_->setMaximumWidth(200);
    gauge_->setValue(0);
    gauge_->setTextVisible(false);
    gauge_->setVisible(false);
    bar->addWidget(gauge_);
}

void Form1::buildCentral()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("paymentsArea"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    grid_ = new QTableView(central);
    grid_->setObjectName(QStringLiteral("gridPayments"));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // MultiSelection: each click toggles one row without clearing the others.
    grid_->setSelectionMode(QAbstractItemView::MultiSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are one text line plus 4 pixels high, and users cannot resize them.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setSectionsClickable(true);
    grid_->setWordWrap(false);
    layout->addWidget(grid_, 1);
    commentPanel_ = new QWidget(central);
    commentPanel_->setObjectName(QStringLiteral("pnlComment"));
    auto* cl = new QVBoxLayout(commentPanel_);
    cl->setContentsMargins(2, 2, 2, 2);
    comment_ = new QPlainTextEdit(commentPanel_);
    comment_->setObjectName(QStringLiteral("edComment"));
    comment_->setReadOnly(true);
    comment_->setMaximumHeight(60);
    cl->addWidget(comment_);
    commentPanel_->setVisible(false);
    layout->addWidget(commentPanel_);
    setCentralWidget(central);
}

bool Form1::eventFilter(QObject* o, QEvent* e)
{
    // value(2) yields nullptr if the panel is missing. A release on the panel is consumed even
    // when no callback is set.
    if (!panels_.isEmpty() && o == panels_.value(2) && e->type() == QEvent::MouseButtonRelease) {
        if (onConnectionPanelClicked)
            onConnectionPanelClicked();
        return true;
    }
    return QMainWindow::eventFilter(o, e);
}

void Form1::applyVisibility(const QString& id, bool visible)
{
    if (QAction* a = actions_.value(id))
        a->setVisible(visible);
}

QAction* Form1::action(const QString& id) const { return actions_.value(id); }
QMenu* Form1::menu(const QString& id) const { return menus__.value(id); }
QLabel* Form1::statusPanel(int index) const { return panels_.value(index); }

void Form1::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Later shows, such as after a minimize, do not run the start-up again.
    if (firstShown_)
        return;
    firstShown_ = true;
    // A zero timer runs the start-up after the show event has finished; inFirst_ keeps activations
    // caused by its dialogs from calling onActivation.
    QTimer::singleShot(0, this, [this] {
        inFirst_ = true;
        if (onFirstActivation)
            onFirstActivation();
        inFirst_ = false;
    });
}

bool Form1::event(QEvent* e)
{
    // The event is always passed on to QMainWindow, whether or not the callback ran.
    if (e->type() == QEvent::WindowActivate && started_ && !inFirst_ && onActivation)
        onActivation();
    return QMainWindow::event(e);
}

void Form1::closeNow()
{
    closeNow_ = true;
    close();
}

void Form1::closeEvent(QCloseEvent* e)
{
    // With no loggedIn callback, or with no user logged in, the window closes without asking.
    if (closeNow_ || !loggedIn || !loggedIn()) {
        e->accept();
        return;
    }
    if (!dialogs_.askYesNo(QStringLiteral("Закрыть программу?"), QStringLiteral("Прием платежей"))) {
        // Answering No leaves the window open and skips onClosing.
        e->ignore();
        return;
    }
    if (onClosing)
        onClosing();
    e->accept();
}

} // namespace kvp::shell
