/*
 * Builds the user list window and the user edit dialog on top of UserEditor. UsersWindow fills its
 * grid from UserEditor::kListSql, opens an UserEditWindow for a row by its number (column 0), and
 * reloads the list and calls `changed` only when the dialog reports a change. UserEditWindow
 * creates its line edits from kFields and finds them again by object name, so every name passed to
 * field() must match an entry there. Its buttons hand the form's values to UserEditor, which shows
 * its own messages, and they accept the dialog only on success.
 */
#include "admin/user_windows.h"
#include "admin/editor_buttons.h"
#include "base/password_rules.h"
#include "db/database.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include "widgets/search_window.h"
#include "widgets/table_metadata.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {
// Each line edit's object name, caption and read-only flag, in form order. The number, the shift's
// open date and the shift are shown but cannot be edited.
const struct {
    const char* name;
    const char* caption;
    bool readOnly;
} kFields[] = {
    {"edOperNom", "№ польз. :", true},      {"edOper", "Пользователь :", false}, {"edPass", "Пароль :", false},
    {"edComPort", "№ порта ФР :", false},   {"edOpenDate", "Смена открыта :", true}, {"edPswd", "Пароль ФР :", false},
    {"edRole", "Роль пользоват. :", false}, {"edSmena", "ID смены :", true},     {"edUsr", "Польз. БИС :", false},
    {"edDays", "Кол-во дней: ", false},
};
} // namespace

UserEditWindow::UserEditWindow(UserEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("UserEditWindow"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const auto& f : kFields) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(f.name));
        e->setReadOnly(f.readOnly);
        form->addRow(QString::fromUtf8(f.caption), e);
    }
    // The password is typed hidden and is limited to the password rules' maximum length.
    field("edPass")->setEchoMode(QLineEdit::Password);
    field("edPass")->setMaxLength(PasswordRules::kMaxLength);
    podr_ = new QComboBox(this);
    podr_->setObjectName(QStringLiteral("cbPodr"));
    form->addRow(QStringLiteral("Подразделение"), podr_);
    blk_ = new QCheckBox(QStringLiteral("Блокирован"), this);
    blk_->setObjectName(QStringLiteral("chkBlk"));
    form->addRow(QString(), blk_);
    v->addLayout(form);
    v->addLayout(editor_buttons(this, &UserEditWindow::save, &UserEditWindow::addNew, &UserEditWindow::remove));
}

// Looks the edit up by object name on each call; a name not found among the children gives
// nullptr.
QLineEdit* UserEditWindow::field(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }

// The department list is filled before the user is read, so findText can select the stored
// department. A department missing from BIS gives index -1, which leaves the box with no current
// item.
bool UserEditWindow::load(const QString& oper_nom)
{
    UserRecord r;
    try {
        podr_->clear();
        podr_->addItems(editor_.departments());
        r = editor_.load(oper_nom);
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    field("edOperNom")->setText(r.oper_nom);
    field("edOper")->setText(r.oper);
    // The password box always starts empty; saving while it is still empty keeps the stored
    // password.
    field("edPass")->clear();
    field("edComPort")->setText(r.comport);
    field("edOpenDate")->setText(r.opendate);
    field("edPswd")->setText(r.pswd);
    field("edRole")->setText(r.usrrol);
    field("edSmena")->setText(r.smena_nom);
    field("edUsr")->setText(r.usr);
    field("edDays")->setText(r.operdays);
    podr_->setCurrentIndex(podr_->findText(r.podr));
    blk_->setChecked(r.blk);
    field("edOperNom")->setFocus();
    return true;
}

// The role is trimmed because check accepts only a bare digit. The password is not part of the
// record; save and addNew read it separately.
UserRecord UserEditWindow::record() const
{
    UserRecord r;
    r.oper_nom = field("edOperNom")->text();
    r.oper = field("edOper")->text();
    r.comport = field("edComPort")->text();
    r.opendate = field("edOpenDate")->text();
    r.pswd = field("edPswd")->text();
    r.usrrol = field("edRole")->text().trimmed();
    r.smena_nom = field("edSmena")->text();
    r.usr = field("edUsr")->text();
    r.operdays = field("edDays")->text();
    r.podr = podr_->currentText();
    r.blk = blk_->isChecked();
    return r;
}

void UserEditWindow::save()
{
    // changed_ is set only on success, so after a refusal the dialog stays open for correction.
    if (editor_.save(record(), field("edPass")->text())) {
        changed_ = true;
        accept();
    }
}

void UserEditWindow::addNew()
{
    // insert ignores the shown number and writes the new one into this local copy.
    UserRecord r = record();
    if (editor_.insert(r, field("edPass")->text())) {
        changed_ = true;
        accept();
    }
}

void UserEditWindow::remove()
{
    if (editor_.remove(field("edOperNom")->text())) {
        changed_ = true;
        accept();
    }
}

// The grid is read-only with single-row selection; Enter and F7 on it are handled by eventFilter.
UsersWindow::UsersWindow(Database& db, UserEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), db_(db), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("UsersWindow"));
    setWindowTitle(QStringLiteral("Операторы"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("gridUsers"));
    grid_->setModel(&model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->installEventFilter(this);
    v->addWidget(grid_);
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { openUser(i.row()); });
    resize(800, 400);
}

// Keeps the current row position across a reload, clamped to the new size. Row 7 with 5 rows left
// selects row 4, and no current row (-1) selects row 0.
void UsersWindow::reload()
{
    const int row = grid_->currentIndex().row();
    try {
        model_.load(db_.main(), QString::fromLatin1(UserEditor::kListSql));
        db_.main().commit();
    } catch (...) {
        db_.main().rollback();
        throw;
    }
    widgets::fit_columns(*grid_, model_.widths());
    if (model_.rows() > 0)
        grid_->setCurrentIndex(model_.index(qBound(0, row, model_.rows() - 1), 0));
}

void UsersWindow::openUser(int row)
{
    // Rows outside the model are ignored, for example Enter with no current row (-1).
    if (row < 0 || row >= model_.rows())
        return;
    UserEditWindow w(editor_, dialogs_, this);
    if (!w.load(model_.text(row, 0)))
        return;
    // When showEditor is set it replaces the modal exec.
    if (showEditor)
        showEditor(w);
    else
        w.exec();
    if (!w.changed())
        return;
    // A failed reload is shown as an error, and `changed` still runs afterwards.
    try {
        reload();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
    }
    if (changed)
        changed();
}

// Handles only F7 and Enter/Return pressed on the grid. Every other key or object goes to QDialog.
bool UsersWindow::eventFilter(QObject* o, QEvent* e)
{
    if (o == grid_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_F7) {
            widgets::SearchWindow::run(*grid_, dialogs_, this);
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            openUser(grid_->currentIndex().row());
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace kvp::admin
