#pragma once
#include "widgets/value_picker_logic.h"
#include <QDialog>
#include "widgets/namespaces.h"

class QLineEdit;
class QTableView;

namespace kvp::db {
class DbUtils;
}

namespace kvp::util {
class UserDialogs;
}

namespace kvp::widgets {

// The value picker `Form37` "Выберите значение двойным щелчком": a grid over a statement with :FLT,
// refiltered by "Найти: "; a double click chooses the row and closes.
class Form37 : public QDialog {
    Q_OBJECT
public:
    Form37(ValuePickerLogic& logic, UserDialogs& dialogs, QWidget* parent = nullptr);

    // Shows the picker modally over `sql`; the chosen row's texts, or nothing when nothing was chosen
    // (the caller may then read `filterText`).
    static std::optional<QStringList> pick(Transaction& tr, UserDialogs& dialogs, const QString& sql,
                                           QWidget* parent = nullptr, QString* filterText = nullptr,
                                           const QVariantMap& params = {}, DbUtils* journal = nullptr);

    bool chosen() const { return chosen_; }
    QStringList chosenRow() const;
    QTableView* grid() const { return grid_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void choose(int row);
    void buildDirectoryPanel(QLayout* layout);

    ValuePickerLogic& logic_;
    UserDialogs& dialogs_;
    void filterChanged();

    QLineEdit* filter_;
    QLineEdit* dom_ = nullptr; // the house and flat filters of an address list
    QLineEdit* kv_ = nullptr;
    QTableView* grid_;
    QLineEdit* code_ = nullptr;  // the directory panel of KBK and OKATO lists
    QLineEdit* text1_ = nullptr;
    QLineEdit* text2_ = nullptr;
    bool chosen_ = false;
    int row_ = -1;
};

} // namespace kvp::widgets
