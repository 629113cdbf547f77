#pragma once
#include "admin/payee_editor.h"
#include "admin/reference_list_window.h"
#include <QDialog>
#include <functional>
#include "admin/namespaces.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kvp::admin {

// The group editor "Группа платежей": code, name, note and, for a subgroup, its top-level group.
class GroupEditWindow : public QDialog {
    Q_OBJECT
public:
    GroupEditWindow(GroupEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);
    bool load(const QString& kod);
    GroupRecord record() const;
    QLineEdit* field(const char* name) const;
    QCheckBox* subgroup() const { return subgroup_; }
    QComboBox* parents() const { return parents_; }
    bool changed() const { return changed_; }
    void save();
    void addNew();
    void remove();

private:
    GroupEditor& editor_;
    UserDialogs& dialogs_;
    QString kod_;
    QCheckBox* subgroup_;
    QComboBox* parents_;
    bool changed_ = false;
};

// "Группы платежей": the groups; F7 searches, a double click opens the group editor.
class GroupsWindow : public ReferenceListWindow {
    Q_OBJECT
public:
    GroupsWindow(Database& db, GroupEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);
    void open(); // throws DbError
    void openGroup(int row);
    std::function<void(GroupEditWindow&)> showEditor;
    std::function<void()> onChanged;

private:
    GroupEditor& editor_;
    UserDialogs& dialogs_;
};

} // namespace kvp::admin
