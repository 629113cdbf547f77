#pragma once
#include "admin/department_editor.h"
#include "widgets/row_set.h"
#include <QDialog>
#include <functional>
#include "admin/namespaces.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// The editor "Настройки" in department mode: code, export path, cash account, IP mask, identifier,
// header, БИС user, receipt header, export format, the two commission boxes and the receipt footer.
class DepartmentEditWindow : public QDialog {
    Q_OBJECT
public:
    DepartmentEditWindow(DepartmentEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);
    bool load(const QString& podr);
    DepartmentRecord record() const;
    QLineEdit* field(const char* name) const;
    bool changed() const { return changed_; }
    void save();
    void addNew();
    void remove();

private:
    DepartmentEditor& editor_;
    UserDialogs& dialogs_;
    QString loaded_;
    QComboBox* format_;
    QCheckBox* noExternal_;
    QCheckBox* noInternal_;
    QPlainTextEdit* footer_;
    bool changed_ = false;
};

// "Настройки выгрузки": the departments; a double click opens the editor in department mode.
class DepartmentsWindow : public QDialog {
    Q_OBJECT
public:
    DepartmentsWindow(Database& db, DepartmentEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);
    void reload();
    QTableView* grid() const { return grid_; }
    widgets::RowSetModel& model() { return model_; }
    void openDepartment(int row);
    std::function<void(DepartmentEditWindow&)> showEditor;
    std::function<void()> changed;

private:
    Database& db_;
    DepartmentEditor& editor_;
    UserDialogs& dialogs_;
    widgets::RowSetModel model_;
    QTableView* grid_;
};

} // namespace kvp::admin
