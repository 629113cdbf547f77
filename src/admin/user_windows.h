#pragma once
#include "admin/user_editor.h"
#include "widgets/row_set.h"
#include <QDialog>
#include "admin/namespaces.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableView;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// The editor "Настройки" in user mode: number (read-only), name, password (always shown empty), port,
// shift open date (read-only), register password, role, shift (read-only), БИС user, days, department,
// "Блокирован"; "Сохранить", "Новая запись", "Удалить", "Отменить".
class UserEditWindow : public QDialog {
    Q_OBJECT
public:
    UserEditWindow(UserEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);
    // Fills the window with a user; false after the message when it cannot be read.
    bool load(const QString& oper_nom);
    UserRecord record() const;
    QLineEdit* field(const char* name) const;
    bool changed() const { return changed_; }
    void save();
    void addNew();
    void remove();

private:
    UserEditor& editor_;
    UserDialogs& dialogs_;
    QComboBox* podr_;
    QCheckBox* blk_;
    bool changed_ = false;
};

// "Операторы": the users of the workstation; F7 searches the grid, a double click opens the editor.
class UsersWindow : public QDialog {
    Q_OBJECT
public:
    UsersWindow(Database& db, UserEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);
    // Throws DbError.
    void reload();
    QTableView* grid() const { return grid_; }
    widgets::RowSetModel& model() { return model_; }
    void openUser(int row);
    // Runs the editor modally (tests replace it to drive the window).
    std::function<void(UserEditWindow&)> showEditor;
    // After a change (the main window's lists).
    std::function<void()> changed;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    Database& db_;
    UserEditor& editor_;
    UserDialogs& dialogs_;
    widgets::RowSetModel model_;
    QTableView* grid_;
};

} // namespace kvp::admin
