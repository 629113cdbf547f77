#pragma once
#include "admin/record_editor.h"
#include <QDialog>
#include <QMap>
#include <functional>
#include <optional>
#include "admin/namespaces.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// "Операции с записью": the controls of one row built from IFVIEW in a scroll area (a text field, a check
// box, a date field, twelve month boxes; a reference as its key, its text and "..." for the value picker;
// a long text in several lines; a password as dots). The button of the mode writes through RecordEditor;
// on a refusal the window stays open with the values typed.
class RecordWindow : public QDialog {
    Q_OBJECT
public:
    RecordWindow(RecordEditor& editor, UserDialogs& dialogs, QWidget* parent = nullptr);

    // The value picker of a reference: the chosen key and text, nothing when none was chosen.
    std::function<std::optional<QStringList>(const QString& sql)> pick;

    // Loads the row; false (after the message) when it cannot be read.
    bool load();
    QMap<QString, QString> values() const;
    void setValue(const QString& field, const QString& text);
    bool changed() const { return changed_; }
    void commit();

private:
    struct Controls {
        QLineEdit* edit = nullptr;
        QPlainTextEdit* memo = nullptr;
        QCheckBox* check = nullptr;
        std::vector<QCheckBox*> months;
        QLineEdit* refText = nullptr;
    };
    void build();
    RecordEditor& editor_;
    UserDialogs& dialogs_;
    QMap<QString, Controls> controls_;
    bool changed_ = false;
};

} // namespace kvp::admin
