#pragma once
#include "admin/table_browser.h"
#include <QDialog>
#include <functional>
#include "admin/namespaces.h"

class QTableView;
class QToolButton;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// The list window of a table described in IFVIEW: a tool bar ("Новая запись", "Копировать",
// "Изменить", "Удалить", "Поиск"), the grid read in parts (Ctrl+End opens at the end, scrolling up reads
// the rows before), a title click sorts, F7 searches the current column in the whole table (Escape stops),
// a double click opens the record. Without the right to change, the record opens for viewing only.
class TableBrowserWindow : public QDialog {
    Q_OBJECT
public:
    TableBrowserWindow(TableBrowser& browser, UserDialogs& dialogs, QWidget* parent = nullptr);

    // Opens the record window of a row in a mode ("view", "edit", "new", "copy", "del"); true when the
    // table changed (the list is then reopened at the saved row).
    std::function<bool(const QString& mode, int row)> openRecord;

    QTableView* grid() const { return grid_; }
    void runRecord(const QString& mode);
    void toEnd();
    void toTop();
    void search();
    void sortBy(int column);
    // Reopens the list at the row with these order values and makes it current.
    void reopenAt(const QVariantList& at);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void shown();
    void setCurrent(int row);
    void readAboveWhenAtTop();
    TableBrowser& browser_;
    UserDialogs& dialogs_;
    QTableView* grid_;
    bool stop_ = false;
    bool searching_ = false;
};

} // namespace kvp::admin
