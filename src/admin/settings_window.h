#pragma once
#include "admin/settings_editor.h"
#include <QDialog>
#include <QMap>
#include <functional>
#include "admin/namespaces.h"

class QCheckBox;
class QLineEdit;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// The settings window "Настройки": an edit or a check box per shown setting ("change" as its two boxes,
// "Расчет сдачи после ввода платежа" and "Расчет сдачи после печати чека"), the clean-up buttons,
// "Сохранить" and "Отмена". Hidden settings keep their stored values.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(SettingsEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);
    bool load();
    QMap<QString, QString> values() const;
    QLineEdit* edit(const QString& name) const { return edits_.value(name); }
    QCheckBox* check(const QString& name) const { return checks_.value(name); }
    void save();
    bool saved() const { return saved_; }
    // The clean-ups "Сократить ФИО в БД" and "Удалить дубли адресов"; unset: not available.
    std::function<void()> shortenNames;
    std::function<void()> removeDuplicateAddresses;

private:
    SettingsEditor& editor_;
    UserDialogs& dialogs_;
    QMap<QString, QString> loaded_;
    QMap<QString, QLineEdit*> edits_;
    QMap<QString, QCheckBox*> checks_;
    QCheckBox* changeEntry_;
    QCheckBox* changeReceipt_;
    bool saved_ = false;
};

} // namespace kvp::admin
