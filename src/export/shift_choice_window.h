#pragma once
#include "export/shift_choice.h"
#include <QDialog>
#include "export/namespaces.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace kvp::exporting {

// The shift choice before an export run (extexpfrm): one tickable line per shift, "Выбрать все",
// "1-я инкассация", the total of the ticked shifts, "Продолжить" and "Отмена".
class ShiftChoiceWindow : public QDialog {
    Q_OBJECT
public:
    ShiftChoiceWindow(ShiftChoice& choice, QWidget* parent = nullptr);

    // Shows the window modally; the ticked shifts, or nothing when cancelled or none is ticked.
    static std::optional<QStringList> choose(ShiftChoice& choice, QWidget* parent);

    QListWidget* list() const { return list_; }

private:
    void fill();
    void ticked(QListWidgetItem* item);

    ShiftChoice& choice_;
    QListWidget* list_;
    QLabel* total_;
    bool filling_ = false;
};

} // namespace kvp::exporting
