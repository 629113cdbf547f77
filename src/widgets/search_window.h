#pragma once
#include "widgets/grid_search.h"
#include <QDialog>
#include "widgets/namespaces.h"

class QLineEdit;
class QTableView;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::widgets {

// The window "Поиск" over the selected column of a grid: "Найти" (or Enter) makes the next hit the
// current row; no hit says "Ничего не найдено." and returns to the row where the search started.
class SearchWindow : public QDialog {
    Q_OBJECT
public:
    SearchWindow(QTableView& grid, UserDialogs& dialogs, QWidget* parent = nullptr);
    // Opens the search on the grid's current column.
    static void run(QTableView& grid, UserDialogs& dialogs, QWidget* parent = nullptr);

    void find();
    QLineEdit* edit() const { return edit_; }

private:
    void moveTo(int row);
    QTableView& grid_;
    UserDialogs& dialogs_;
    GridSearch search_;
    QLineEdit* edit_;
    int startRow_;
};

} // namespace kvp::widgets
