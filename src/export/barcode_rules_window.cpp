/*
 * Builds the window that lists one service's barcode rules and the small dialog that edits one
 * rule. The window fills its grid from BarcodeRules::rules. Add and Change open a
 * BarcodeRuleEditor whose store callback writes through BarcodeRules::store and shows any error.
 * After an accepted edit or any delete, the grid is reloaded and `changed` runs. The hidden fourth
 * column keeps each rule's format ID so Change can preselect it in the editor.
 */
#include "export/barcode_rules_window.h"
#include "util/user_dialogs.h"
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {
// Creates a named button in `row` and wires its click to `action`. Auto-default is off, so no
// button becomes the dialog's default by taking focus.
QPushButton* addButton(QDialog* owner, QHBoxLayout* row, const char* name, const QString& caption,
                       const std::function<void()>& action)
{
    auto* b = new QPushButton(caption, owner);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, owner, action);
    row->addWidget(b);
    return b;
}
} // namespace

BarcodeRulesWindow::BarcodeRulesWindow(BarcodeRules& rules, UserDialogs& dialogs, QString service, QWidget* parent)
    : QDialog(parent), rules_(rules), dialogs_(dialogs), service_(std::move(service))
{
    setObjectName(QStringLiteral("rs_barcode_frm"));
    setWindowTitle(QStringLiteral("Правила экспорта по номерам ш/к"));
    auto* layout = new QVBoxLayout(this);
    grid_ = new QTableWidget(0, 4, this);
    grid_->setObjectName(QStringLiteral("grdRules"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Номер ш/к"),
                                      QStringLiteral("Правило экспорта"), QStringLiteral("RS_ID")});
    // Column 3 holds RS_ID, which the user does not see but change() reads to preselect the
    // format.
    grid_->setColumnHidden(3, true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid_);
    auto* row = new QHBoxLayout;
    addButton(this, row, "btnAdd", QStringLiteral("Добавить"), [this] { add(); });
    addButton(this, row, "btnEdit", QStringLiteral("Изменить"), [this] { change(); });
    addButton(this, row, "btnDelete", QStringLiteral("Удалить"), [this] { remove(); });
    addButton(this, row, "btnClose", QStringLiteral("Закрыть"), [this] { accept(); });
    layout->addLayout(row);
    reload();
}

void BarcodeRulesWindow::reload()
{
    const std::vector<BarcodeRules::Rule> list = rules_.rules(service_);
    // setRowCount shrinks or grows the grid to the new list, and then every cell gets a new item.
    grid_->setRowCount(static_cast<int>(list.size()));
    for (int r = 0; r < static_cast<int>(list.size()); ++r) {
        const BarcodeRules::Rule& rule = list[static_cast<size_t>(r)];
        const QStringList cells{rule.id, rule.number, rule.formatName, QString::number(rule.formatId)};
        for (int c = 0; c < cells.size(); ++c)
            grid_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // The first row is selected so Change and Delete work without a click; an empty list leaves no
    // row selected.
    if (!list.empty())
        grid_->selectRow(0);
}

void BarcodeRulesWindow::edit(const QString& number, int formatId)
{
    BarcodeRuleEditor e(rules_.formats(), number, formatId, this);
    // The callback stores under this window's service and shows the error itself. It returns the
    // error so the editor stays open when storing fails.
    e.store = [this](const QString& n, int id) {
        const QString error = rules_.store(service_, n, id);
        if (!error.isEmpty())
            dialogs_.message(error, QStringLiteral("Прием платежей"), UserDialogs::Icon::Error);
        return error;
    };
    // Reload and notification run only when the editor was accepted, and ok() accepts only after a
    // store that returned no error.
    if (e.exec() == QDialog::Accepted) {
        reload();
        if (changed)
            changed();
    }
}

// A new rule starts with an empty number and format ID 0. The editor treats 0 as nothing to
// preselect and falls back to the first format.
void BarcodeRulesWindow::add() { edit(QString(), 0); }

void BarcodeRulesWindow::change()
{
    const int r = grid_->currentRow();
    // Without a current row nothing happens.
    if (grid_->rowCount() == 0 || r < 0)
        return;
    edit(grid_->item(r, 1)->text(), grid_->item(r, 3)->text().toInt());
}

void BarcodeRulesWindow::remove()
{
    const int r = grid_->currentRow();
    if (grid_->rowCount() == 0 || r < 0)
        return;
    if (!dialogs_.askYesNo(QStringLiteral("Удалить запись?"), QStringLiteral("Прием платежей")))
        return;
    // Deletes by the ID in column 0. The grid is reloaded and `changed` runs even when the delete
    // returned an error.
    const QString error = rules_.remove(grid_->item(r, 0)->text());
    if (!error.isEmpty())
        dialogs_.message(error, QStringLiteral("Прием платежей"), UserDialogs::Icon::Error);
    reload();
    if (changed)
        changed();
}

BarcodeRuleEditor::BarcodeRuleEditor(std::vector<BarcodeRules::Format> formats, const QString& number, int formatId,
                                     QWidget* parent)
    : QDialog(parent), formats_(std::move(formats))
{
    setObjectName(QStringLiteral("rs_barcode_edt"));
    setWindowTitle(QStringLiteral("Введите значения"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    number_ = new QLineEdit(number, this);
    number_->setObjectName(QStringLiteral("edNumber"));
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("cbFormat"));
    // The choice starts at the first format, or -1 for an empty list, which leaves the combo with
    // no current item. A nonzero formatId found in the list overrides it: formats with IDs 5, 7
    // and 9 and formatId 7 give index 1, while formatId 8 keeps index 0.
    int chosen = formats_.empty() ? -1 : 0;
    for (size_t i = 0; i < formats_.size(); ++i) {
        format_->addItem(formats_[i].name);
        if (formatId != 0 && formats_[i].id == formatId)
            chosen = static_cast<int>(i);
    }
    format_->setCurrentIndex(chosen);
    form->addRow(QStringLiteral("Номер ш/к"), number_);
    form->addRow(QStringLiteral("Правило экспорта"), format_);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    addButton(this, row, "btnOk", QStringLiteral("OK"), [this] { ok(); });
    addButton(this, row, "btnCancel", QStringLiteral("Отмена"), [this] { reject(); });
    layout->addLayout(row);
}

QString BarcodeRuleEditor::number() const { return number_->text(); }

std::optional<int> BarcodeRuleEditor::formatId() const
{
    const int i = format_->currentIndex();
    // Index -1 means the combo has no current item, as with an empty format list.
    if (i < 0 || i >= static_cast<int>(formats_.size()))
        return std::nullopt;
    return formats_[static_cast<size_t>(i)].id;
}

void BarcodeRuleEditor::ok()
{
    const std::optional<int> id = formatId();
    // Without a chosen format, OK does nothing and the dialog stays open.
    if (!id)
        return;
    // Without a store callback the empty text counts as success, and the dialog simply accepts.
    const QString error = store ? store(number(), *id) : QString();
    if (error.isEmpty())
        accept();
}

} // namespace kvp::exporting
