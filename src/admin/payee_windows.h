#pragma once
#include "admin/payee_editor.h"
#include "admin/reference_list_window.h"
#include <QDialog>
#include <functional>
#include <optional>
#include "admin/namespaces.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// The payee editor "Реквизиты". What it offers depends on how the payees list opened it.
class PayeeEditWindow : public QDialog {
    Q_OBJECT
public:
    enum class Mode { View, New, Remove, Edit };
    // `service`: the provider a new payee is linked to (empty in the list of all payees).
    PayeeEditWindow(PayeeEditor& editor, UserDialogs& dialogs, Mode mode, QString service, QWidget* parent = nullptr);

    // The payee and its linked services; for a new payee only "ОКТМО " and the two boxes are taken from it.
    bool load(const QString& kodOrg);
    PayeeRecord record() const;
    QLineEdit* field(const char* name) const;
    QCheckBox* defaultBox() const { return default_; }
    QPushButton* button(const char* name) const;
    QListWidget* linked() const { return linked_; }
    bool changed() const { return changed_; }
    // The payee made or linked here.
    QString payee() const { return payee_; }

    void save();
    void addNew();
    void remove();
    void addFromList();

    // "Добавить из списка": the list window over the payees not linked to the service; the chosen code.
    std::function<std::optional<QString>(const QString& sql, const QVariantMap& params)> choose;

private:
    void lookupBank(bool byBik);

    PayeeEditor& editor_;
    UserDialogs& dialogs_;
    Mode mode_;
    QString service_;
    QString kodOrg_;
    QString gokato_;
    QCheckBox* default_;
    QListWidget* linked_;
    QString payee_;
    bool changed_ = false;
};

// The payees list "Реквизиты": all payees, or the payees of one service. In the payment window's mode a
// double click chooses the payee and closes the list, and the editor offers neither "Удалить" nor
// "Сохранить".
class PayeesWindow : public ReferenceListWindow {
    Q_OBJECT
public:
    PayeesWindow(Database& db, PayeeEditor& editor, UserDialogs& dialogs, QString service, bool paymentMode,
                 QWidget* parent = nullptr);
    static constexpr const char* kStatus =
        "INSERT - Добавить; DEL - Удалить привязку; Двойной щелчок - Просмотр; F8 - Удалить; F9 - Редактировать";

    // Throws DbError.
    void open();
    std::optional<QString> chosen() const { return chosen_; }
    bool changed() const { return changed_; }

    // The keys and the double click of the list.
    void insert();
    void unlink();
    void openPayee(PayeeEditWindow::Mode mode);
    void activate(int row);

    std::function<void(PayeeEditWindow&)> showEditor;
    std::function<std::optional<QString>(const QString& sql, const QVariantMap& params)> choose;
    std::function<void()> onChanged;

private:
    void after(bool changed);

    PayeeEditor& editor_;
    UserDialogs& dialogs_;
    QString service_;
    bool paymentMode_;
    std::optional<QString> chosen_;
    bool changed_ = false;
};

} // namespace kvp::admin
