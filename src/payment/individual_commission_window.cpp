/*
 * List window of the department commissions of one service. openFor() stores the service code and
 * fills the grid from DepartmentCommissions::list. Add and Change open the one shared IndComisEdt,
 * and Delete removes the selected row by its id. After each add, change or delete attempt,
 * changed() calls the optional onChanged_ callback and reloads the grid, whether or not the edit
 * was accepted. The window owns the DepartmentCommissions object and lends it to the editor by
 * reference.
 */
#include "payment/individual_commission_window.h"
#include "payment/individual_commission_editor.h"
#include "util/user_dialogs.h"
#include <QAbstractItemView>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include "payment/namespaces.h"

namespace kvp::payment {

IndComisFrm::IndComisFrm(Database& db, DbUtils& utils, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), logic_(db, utils), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("ind_comis_frm"));
    setWindowTitle(QStringLiteral("Комиссия по подразделениям"));

    // Five columns. Column 0 holds the row id that remove() sends to the logic; columns 1–4 hold
    // the values change() copies into the editor.
    grid_ = new QTableWidget(0, 5, this);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Подразделение"), QStringLiteral("Комиссия, %"),
                                      QStringLiteral("Мин. комиссия"), QStringLiteral("Макс. комиссия")});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place; every change goes through the editor dialog and its save
    // check.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();

    add_ = new QPushButton(QStringLiteral("Добавить"), this);
    add_->setObjectName(QStringLiteral("add"));
    edit_btn_ = new QPushButton(QStringLiteral("Изменить"), this);
    edit_btn_->setObjectName(QStringLiteral("edit"));
    del_ = new QPushButton(QStringLiteral("Удалить"), this);
    del_->setObjectName(QStringLiteral("del"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(edit_btn_);
    buttons->addWidget(del_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(buttons);
    resize(560, 320);

    // Created once as a child of this window and reused for both add and change; prepare() resets
    // it each time.
    edit_ = new IndComisEdt(logic_, dialogs_, this);

    connect(add_, &QPushButton::clicked, this, &IndComisFrm::add);
    connect(edit_btn_, &QPushButton::clicked, this, &IndComisFrm::change);
    connect(del_, &QPushButton::clicked, this, &IndComisFrm::remove);
}

IndComisFrm::~IndComisFrm() = default;

void IndComisFrm::openFor(const QString& kodSrv)
{
    kodSrv_ = kodSrv;
    reload();
}

void IndComisFrm::reload()
{
    // The current row is kept so the selection survives the reload.
    const int keep = grid_->currentRow();
    const auto rows = logic_.list(kodSrv_);
    // setRowCount trims or extends the grid, and setItem replaces every cell, so no row of the old
    // list is left behind.
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const DepartmentCommissionRow& row = rows[static_cast<size_t>(r)];
        const QString values[] = {row.id, row.podr, row.komis, row.minSum, row.maxSum};
        for (int c = 0; c < 5; ++c)
            grid_->setItem(r, c, new QTableWidgetItem(values[c]));
    }
    // The kept row is clamped into range. With row 4 selected and 4 rows left after a delete, row
    // 3 becomes current. With no selection, keep is -1 and row 0 is chosen. An empty list sets no
    // current cell.
    if (!rows.empty())
        grid_->setCurrentCell(std::clamp(keep, 0, static_cast<int>(rows.size()) - 1), 0);
}

void IndComisFrm::changed()
{
    // The callback runs before the grid reloads, so outside views are told even when the reload
    // shows the same rows.
    if (onChanged_)
        onChanged_();
    reload();
}

void IndComisFrm::add()
{
    // No department or values are given, so the editor opens on the first department with empty
    // fields.
    edit_->prepare(kodSrv_, logic_.departments());
    edit_->exec();
    // Runs even when the dialog was cancelled; the reload is harmless then.
    changed();
}

void IndComisFrm::change()
{
    const int r = grid_->currentRow();
    // Nothing to edit when no row is current (-1) or the row has no items.
    if (r < 0 || !grid_->item(r, 0))
        return;
    // Columns 1–4 carry the department and the three values into the editor. The row id is not
    // passed on.
    edit_->prepare(kodSrv_, logic_.departments(), grid_->item(r, 1)->text(), grid_->item(r, 2)->text(),
                   grid_->item(r, 3)->text(), grid_->item(r, 4)->text());
    edit_->exec();
    changed();
}

void IndComisFrm::remove()
{
    const int r = grid_->currentRow();
    if (r < 0 || !grid_->item(r, 0))
        return;
    // Nothing is removed unless the user confirms.
    if (!dialogs_.askYesNo(QStringLiteral("Удалить запись?"), QStringLiteral("Прием платежей")))
        return;
    // Removal goes by the id in column 0.
    const QString error = logic_.remove(grid_->item(r, 0)->text());
    // A failure is reported, and the grid is still reloaded afterwards so it shows what the
    // database holds.
    if (!error.isEmpty())
        dialogs_.message(QStringLiteral("Ошибка удаления записи: ") + error, QStringLiteral("Прием платежей"),
                         UserDialogs::Icon::Warning);
    changed();
}

} // namespace kvp::payment
