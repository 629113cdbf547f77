#pragma once
#include "admin/provider_editor.h"
#include <QDialog>
#include <functional>
#include <optional>
#include "admin/namespaces.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kvp::util {
class Progress;
class UserDialogs;
}

namespace kvp::admin {

// The providers editor "Поставщики": one payable service with its commission service. The window gathers
// the fields and shows the lists; ProviderEditor checks and stores them.
class ProviderEditWindow : public QDialog {
    Q_OBJECT
public:
    ProviderEditWindow(ProviderEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);

    // Fills the lists and the fields of the provider; false (the error shown) when they cannot be read.
    bool load(const QString& kodSrv);
    ProviderRecord record() const;
    QString loadedCode() const { return kodSrv_; }
    bool changed() const { return changed_; }
    // "Добавить поставщика": only "Новая запись" and "Отменить".
    void setAddOnly();

    QLineEdit* field(const char* name) const;
    QCheckBox* check(const char* name) const;
    QComboBox* combo(const char* name) const;
    QPushButton* button(const char* name) const;
    bool hasLogo() const { return !logo_.isEmpty(); }

    void save();
    void addNew();
    void remove();
    void clearAccounts();
    // "Загрузить": the file as the logo when it is a JPEG; anything else is logged and changes nothing.
    bool loadLogo(const QString& path);
    void clearLogo();

    // The windows of other subsystems opened with the loaded service code, and the value picker.
    std::function<void(const QString& kodSrv)> departmentCommissions;
    std::function<void(const QString& kodSrv)> barcodeRules;
    // "..." beside "Список реквизитов п/п": the payees of the service.
    std::function<void(const QString& kodSrv)> payees;
    std::function<std::optional<QStringList>(const QString& sql)> pick;
    Progress* progress = nullptr;

private:
    void showLogo();
    void pickRule(const char* sql, const char* idField, const char* nameField);

    ProviderEditor& editor_;
    UserDialogs& dialogs_;
    QString kodSrv_, kodK_;
    QByteArray logo_;
    QLabel* logoView_;
    QRadioButton* day_;
    QRadioButton* week_;
    QRadioButton* month_;
    QSpinBox* expAft_;
    bool changed_ = false;
};

} // namespace kvp::admin
