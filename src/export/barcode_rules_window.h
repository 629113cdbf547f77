#pragma once
#include "export/barcode_rules.h"
#include <QDialog>
#include <functional>
#include "export/namespaces.h"

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::exporting {

// The barcode-number rules of one service (rs_barcode_frm): the grid "Код", "Номер ш/к", "Правило
// экспорта" (and the hidden RS_ID), "Добавить", "Изменить", "Удалить". `changed` runs after every
// stored or deleted rule (the main window's payment view follows).
class BarcodeRulesWindow : public QDialog {
    Q_OBJECT
public:
    BarcodeRulesWindow(BarcodeRules& rules, UserDialogs& dialogs, QString service, QWidget* parent = nullptr);

    QTableWidget* grid() const { return grid_; }
    void add();
    void change();
    void remove();
    void reload();

    std::function<void()> changed;

private:
    void edit(const QString& number, int formatId);

    BarcodeRules& rules_;
    UserDialogs& dialogs_;
    QString service_;
    QTableWidget* grid_;
};

// The rule editor (rs_barcode_edt, "Введите значения"): "Номер ш/к" and the list "Правило экспорта".
class BarcodeRuleEditor : public QDialog {
    Q_OBJECT
public:
    BarcodeRuleEditor(std::vector<BarcodeRules::Format> formats, const QString& number, int formatId,
                      QWidget* parent = nullptr);

    QString number() const;
    // The chosen format; nothing when none is chosen.
    std::optional<int> formatId() const;

    // "OK": runs `store` (which returns the error text, empty on success) unless no format is chosen,
    // and closes when it succeeded.
    std::function<QString(const QString& number, int formatId)> store;
    void ok();

private:
    std::vector<BarcodeRules::Format> formats_;
    QLineEdit* number_;
    QComboBox* format_;
};

} // namespace kvp::exporting
