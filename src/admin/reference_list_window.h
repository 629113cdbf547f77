#pragma once
#include "widgets/row_set.h"
#include <QDialog>
#include <QIdentityProxyModel>
#include <QStringList>
#include <functional>
#include "admin/namespaces.h"

class QLabel;
class QTableView;

namespace kvp::db {
class Database;
}

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

// The rows of a reference list under the list's own column titles.
class TitledModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QStringList titles;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
};

// A list of reference rows (providers, payees, groups): one grid over a statement, F7 searches the current
// column, a double click and the keys the list knows go to its owner, the mouse wheel moves the current row
// by the system's wheel-scroll lines per notch. After a reload the row with the same key is current again.
class ReferenceListWindow : public QDialog {
    Q_OBJECT
public:
    ReferenceListWindow(Database& db, UserDialogs& dialogs, const QString& caption, QWidget* parent = nullptr);

    // Reads the rows; throws DbError. `keyColumn` names the row kept current across reloads.
    void load(const QString& sql, const QVariantMap& params = {});
    // Reads again with the statement of the last load; a database error is shown.
    bool reload();
    void setTitles(const QStringList& titles, const std::vector<int>& widths);
    void setStatusText(const QString& text);

    QTableView* grid() const { return grid_; }
    widgets::RowSetModel& model() { return model_; }
    int currentRow() const;
    QString text(int row, int column) const { return model_.text(row, column); }
    // The current row's text in a column (empty without rows).
    QString current(int column) const;
    // Makes the row whose key column reads `key` current (the first row when none does).
    void select(const QString& key);

    int keyColumn = 0;
    std::function<void(int row)> doubleClicked;
    // A key pressed in the grid (Insert, Delete, F8, F9); true when handled.
    std::function<bool(int key)> keyPressed;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    Database& db_;
    UserDialogs& dialogs_;
    widgets::RowSetModel model_;
    TitledModel titled_;
    QTableView* grid_;
    QLabel* status_;
    QString sql_;
    QVariantMap params_;
    std::vector<int> widths_;
};

} // namespace kvp::admin
