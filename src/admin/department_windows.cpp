/*
 * Builds the department list window and the edit dialog for one department row. A double click in
 * the list opens the dialog for that row's code, and the dialog fills its widgets from
 * DepartmentEditor::formats and DepartmentEditor::load. Its three buttons pass the typed record to
 * the editor's save, insert or remove. Only when the editor reports success does the dialog mark
 * itself changed and close; the list then rereads BIS and calls its changed callback. The line
 * edits are found again by object name, so the names in kFields and those passed to field() must
 * match.
 */
#include "admin/department_windows.h"
#include "admin/editor_buttons.h"
#include "db/database.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include "widgets/table_metadata.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {
// The line edits in form order. The name is both the widget's object name and the key that field()
// looks it up by.
const struct {
    const char* name;
    const char* caption;
} kFields[] = {{"edPodr", "Подразделение"}, {"edPath", "Путь выгрузки"}, {"edKassa", "Счет кассы"}, {"edIpMsk", "Маска IP"},
               {"edId", "Идентификатор"},   {"edHdr", "Заголовок"},      {"edUsr", "Польз. БИС"},  {"edChkHdr", "Заголовок чека"}};
} // namespace

DepartmentEditWindow::DepartmentEditWindow(DepartmentEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("DepartmentEditWindow"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const auto& f : kFields) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(f.name));
        form->addRow(QString::fromUtf8(f.caption), e);
    }
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("cbFormat"));
    form->addRow(QStringLiteral("Формат выгр."), format_);
    noExternal_ = new QCheckBox(QStringLiteral("Не выгружать внешнюю комиссию"), this);
    noExternal_->setObjectName(QStringLiteral("chkNoExternal"));
    noInternal_ = new QCheckBox(QStringLiteral("Не выгружать внутреннюю комиссию"), this);
    noInternal_->setObjectName(QStringLiteral("chkNoInternal"));
    form->addRow(QString(), noExternal_);
    form->addRow(QString(), noInternal_);
    footer_ = new QPlainTextEdit(this);
    footer_->setObjectName(QStringLiteral("memoFooter"));
    form->addRow(QStringLiteral("Клише чека"), footer_);
    v->addLayout(form);
    v->addLayout(editor_buttons(this, &DepartmentEditWindow::save, &DepartmentEditWindow::addNew, &DepartmentEditWindow::remove));
}

// Returns nullptr when no child has that name; load and record dereference the result directly, so
// every name they use must appear in kFields.
QLineEdit* DepartmentEditWindow::field(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }

bool DepartmentEditWindow::load(const QString& podr)
{
    DepartmentRecord r;
    try {
        // The combo is rebuilt on each load. The leading item has an empty identifier as its data
        // and stands for no export format.
        format_->clear();
        format_->addItem(QString(), QString()); // no format
        for (const auto& [id, name] : editor_.formats())
            format_->addItem(name, id);
        // Formats and record are read before any widget is filled. On DbError the message is shown
        // and false tells openDepartment not to show the dialog at all.
        r = editor_.load(podr);
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // The code as read is kept apart from the editable edPodr, so save and remove address the
    // original row even after the code is retyped.
    loaded_ = r.podr;
    field("edPodr")->setText(r.podr);
    field("edPath")->setText(r.path);
    field("edKassa")->setText(r.kassa);
    field("edIpMsk")->setText(r.ipmsk);
    field("edId")->setText(r.id);
    field("edHdr")->setText(r.hdr);
    field("edUsr")->setText(r.usr);
    field("edChkHdr")->setText(r.chk_hdr);
    // findData gives -1 for an identifier not among the formats; qMax turns that into 0, the empty
    // item, so an unknown format shows as none.
    format_->setCurrentIndex(qMax(0, format_->findData(r.expfmt_uid)));
    noExternal_->setChecked(r.noExternal);
    noInternal_->setChecked(r.noInternal);
    footer_->setPlainText(r.chkftr);
    return true;
}

DepartmentRecord DepartmentEditWindow::record() const
{
    DepartmentRecord r;
    r.podr = field("edPodr")->text();
    r.path = field("edPath")->text();
    r.kassa = field("edKassa")->text();
    r.ipmsk = field("edIpMsk")->text();
    r.id = field("edId")->text();
    r.hdr = field("edHdr")->text();
    r.usr = field("edUsr")->text();
    r.chk_hdr = field("edChkHdr")->text();
    // The empty first item yields an empty identifier, so "no format" round-trips as empty.
    r.expfmt_uid = format_->currentData().toString();
    r.noExternal = noExternal_->isChecked();
    r.noInternal = noInternal_->isChecked();
    r.chkftr = footer_->toPlainText();
    return r;
}

void DepartmentEditWindow::save()
{
    // Passes the code the row was loaded with, not the typed one. On false the dialog stays open
    // with what was typed.
    if (editor_.save(loaded_, record())) {
        changed_ = true;
        accept();
    }
}

void DepartmentEditWindow::addNew()
{
    // A new row is built only from the typed fields; loaded_ plays no part.
    if (editor_.insert(record())) {
        changed_ = true;
        accept();
    }
}

void DepartmentEditWindow::remove()
{
    // Deletes by the loaded code, whatever edPodr now holds.
    if (editor_.remove(loaded_)) {
        changed_ = true;
        accept();
    }
}

DepartmentsWindow::DepartmentsWindow(Database& db, DepartmentEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), db_(db), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("DepartmentsWindow"));
    setWindowTitle(QStringLiteral("Настройки выгрузки"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("gridDepartments"));
    // The model is a member of this window; the view only refers to it.
    grid_->setModel(&model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    v->addWidget(grid_);
    // The row number is mapped to the department code in openDepartment through column 0, which is
    // PODR in kListSql.
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { openDepartment(i.row()); });
    resize(700, 300);
}

void DepartmentsWindow::reload()
{
    try {
        // The read runs on the main transaction and is committed at once. On any exception it is
        // rolled back and the exception is passed on to the caller.
        model_.load(db_.main(), QString::fromLatin1(DepartmentEditor::kListSql));
        db_.main().commit();
    } catch (...) {
        db_.main().rollback();
        throw;
    }
    widgets::fit_columns(*grid_, model_.widths());
    // Selects the first row so the grid has a current index whenever it is not empty.
    if (model_.rows() > 0)
        grid_->setCurrentIndex(model_.index(0, 0));
}

void DepartmentsWindow::openDepartment(int row)
{
    // Ignores rows outside the model, such as an invalid index (row -1).
    if (row < 0 || row >= model_.rows())
        return;
    // The dialog lives on the stack for this call only. When showEditor is set, it decides how the
    // dialog is shown instead of exec.
    DepartmentEditWindow w(editor_, dialogs_, this);
    if (!w.load(model_.text(row, 0)))
        return;
    if (showEditor)
        showEditor(w);
    else
        w.exec();
    // Cancel, or a step that stored nothing, leaves the list as it is.
    if (!w.changed())
        return;
    // The change is already committed, so a failed reread is only reported, and the changed
    // callback still runs.
    try {
        reload();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
    }
    if (changed)
        changed();
}

} // namespace kvp::admin
