/*
 * Builds and runs the value picker dialog over a ValuePickerLogic. The logic holds the statement,
 * its filter and the RowSetModel the grid shows, while the dialog turns typing, clicks and Delete
 * into calls on it. pick makes the logic, opens it, shows the dialog modally and returns the
 * chosen row's texts. The logic must outlive the dialog, which holds it by reference.
 */
#include "widgets/value_picker.h"
#include "db/field_check.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include "widgets/namespaces.h"

namespace kvp::widgets {

Form37::Form37(ValuePickerLogic& logic, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("Form37"));
    setWindowTitle(QStringLiteral("Выберите значение двойным щелчком"));
    resize(600, 420);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Найти: "), this));
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("edFind"));
    top->addWidget(filter_, 1);
    if (logic_.addressMode()) {
        // an address list is filtered by street, house and flat
        dom_ = new QLineEdit(logic_.params().value(QStringLiteral("DOM")).toString(), this);
        dom_->setObjectName(QStringLiteral("edDom"));
        kv_ = new QLineEdit(logic_.params().value(QStringLiteral("KV")).toString(), this);
        kv_->setObjectName(QStringLiteral("edKv"));
        top->addWidget(new QLabel(QStringLiteral("Дом: "), this));
        top->addWidget(dom_);
        top->addWidget(new QLabel(QStringLiteral("Кв.: "), this));
        top->addWidget(kv_);
        connect(dom_, &QLineEdit::textChanged, this, [this] { filterChanged(); });
        connect(kv_, &QLineEdit::textChanged, this, [this] { filterChanged(); });
    }
    layout->addLayout(top);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("gridValues"));
    grid_->setModel(&logic_.model());
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    // Wheel events reach the viewport and key presses reach the view itself, hence a filter on
    // each.
    grid_->viewport()->installEventFilter(this);
    grid_->installEventFilter(this);
    // fit_window sums the widths that fit_columns sets, so the columns must be sized first.
    fit_columns(*grid_, logic_.model().widths());
    fit_window(*this, *grid_, 60, 100);
    layout->addWidget(grid_, 1);
    if (logic_.directory() != ValuePickerLogic::Directory::None)
        buildDirectoryPanel(layout);
    connect(filter_, &QLineEdit::textChanged, this, [this] { filterChanged(); });
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { choose(i.row()); });
    // The first row starts as current, so keys and the wheel have a row to move from.
    if (logic_.model().rows() > 0)
        grid_->setCurrentIndex(logic_.model().index(0, 0));
}

void Form37::filterChanged()
{
    // a character the database's code page has no place for matches nothing: said, and not asked
    if (const QString why = FieldCheck::text(QStringLiteral("Найти"), filter_->text()); !why.isEmpty()) {
        dialogs_.message(why, QString(), UserDialogs::Icon::Warning);
        // The grid keeps the rows of the last accepted filter.
        return;
    }
    try {
        logic_.setFilter(filter_->text(), dom_ ? dom_->text() : QString(), kv_ ? kv_->text() : QString());
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
    }
    if (logic_.model().rows() > 0)
        grid_->setCurrentIndex(logic_.model().index(0, 0));
}

void Form37::buildDirectoryPanel(QLayout* layout)
{
    const bool kbk = logic_.directory() == ValuePickerLogic::Directory::Kbk;
    auto* panel = new QHBoxLayout;
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("edCode"));
    // The masks take 20 or 11 digits, with '_' shown for each unfilled place.
    code_->setInputMask(kbk ? QStringLiteral("00000000000000000000;_") : QStringLiteral("00000000000;_"));
    text1_ = new QLineEdit(this);
    text1_->setObjectName(QStringLiteral("edText1"));
    text2_ = new QLineEdit(this);
    text2_->setObjectName(QStringLiteral("edText2"));
    panel->addWidget(code_);
    panel->addWidget(new QLabel(kbk ? QStringLiteral("Расшиф.") : QStringLiteral("Тип"), this));
    panel->addWidget(text1_, 1);
    panel->addWidget(new QLabel(kbk ? QStringLiteral("Сокр. расш.") : QStringLiteral("Наим."), this));
    panel->addWidget(text2_, 1);
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    add->setObjectName(QStringLiteral("btnAdd"));
    auto* clear = new QPushButton(QStringLiteral("Очистить поля"), this);
    clear->setObjectName(QStringLiteral("btnClear"));
    panel->addWidget(add);
    panel->addWidget(clear);
    // The layout passed in is the dialog's vertical box layout, so the panel sits under the grid.
    static_cast<QBoxLayout*>(layout)->addLayout(panel);
    connect(add, &QPushButton::clicked, this, [this] {
        QString code = code_->text();
        // Removing the mask's blanks leaves a partly typed code short, so addDirectoryRow rejects
        // it by its digit count.
        code.remove(QLatin1Char('_'));
        logic_.addDirectoryRow(dialogs_, code, text1_->text(), text2_->text());
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        code_->clear();
        text1_->clear();
        text2_->clear();
    });
    // A single click copies the row's first three columns into the panel's fields; fields beyond
    // the model's column count are cleared.
    connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& i) {
        const RowSetModel& m = logic_.model();
        code_->setText(m.text(i.row(), 0));
        text1_->setText(m.columnCount() > 1 ? m.text(i.row(), 1) : QString());
        text2_->setText(m.columnCount() > 2 ? m.text(i.row(), 2) : QString());
    });
}

void Form37::choose(int row)
{
    // A negative row chooses nothing and leaves the dialog open.
    if (row < 0)
        return;
    chosen_ = true;
    row_ = row;
    accept();
}

QStringList Form37::chosenRow() const
{
    QStringList r;
    // If nothing was chosen, this gives an empty list; otherwise it gives every column's text of
    // the chosen row, in column order.
    if (!chosen_)
        return r;
    for (int c = 0; c < logic_.model().columnCount(); ++c)
        r << logic_.model().text(row_, c);
    return r;
}

bool Form37::eventFilter(QObject* o, QEvent* e)
{
    // Delete asks the logic to remove the current row and is always consumed, even when the logic
    // refuses, so the view never sees it.
    if (o == grid_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        logic_.deleteRow(dialogs_, grid_->currentIndex().row());
        return true;
    }
    if (o == grid_->viewport() && e->type() == QEvent::Wheel) {
        // the wheel moves the current row by the system's wheel scroll lines
        auto* w = static_cast<QWheelEvent*>(e);
        // One notch is 120 units. E.g. current row 10, one notch up and 3 wheel lines give row 7,
        // clamped to the rows read so far.
        const int steps = w->angleDelta().y() / 120;
        if (steps != 0 && logic_.model().rows() > 0) {
            const int row = qBound(0, grid_->currentIndex().row() - steps * QApplication::wheelScrollLines(),
                                   logic_.model().rows() - 1);
            grid_->setCurrentIndex(logic_.model().index(row, 0));
        }
        // Every wheel event is consumed, so the view never scrolls by itself.
        return true;
    }
    return QDialog::eventFilter(o, e);
}

std::optional<QStringList> Form37::pick(Transaction& tr, UserDialogs& dialogs, const QString& sql, QWidget* parent,
                                        QString* filterText, const QVariantMap& params, DbUtils* journal)
{
    ValuePickerLogic logic(tr, sql, params);
    logic.journal = journal;
    try {
        // An error while opening the statement is shown, and no dialog appears.
        logic.open();
    } catch (const DbError& e) {
        dialogs.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return std::nullopt;
    }
    Form37 w(logic, dialogs, parent);
    w.exec();
    // The last filter is handed back whether or not a row was chosen.
    if (filterText)
        *filterText = logic.filter();
    if (!w.chosen())
        return std::nullopt;
    return w.chosenRow();
}

} // namespace kvp::widgets
