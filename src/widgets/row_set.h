#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>
#include "widgets/table_metadata.h"
#include "widgets/namespaces.h"

namespace kvp::db {
class Transaction;
}

namespace kvp::widgets {

// The rows of a statement as texts, read once, with the column names; the model of the list windows
// and the value picker.
class RowSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Runs the statement with the named parameters (unknown names are ignored); throws DbError.
    void load(Transaction& tr, const QString& sql, const QVariantMap& params = {});
    void clear();

    QStringList columnNames() const { return columns_; }
    // The columns' captions (IFVIEW, read at the first load) and their widths (0: fitted).
    QStringList captions() const { return heads_.captions; }
    const std::vector<int>& widths() const { return heads_.widths; }
    // Amount columns (two decimal places or floating) read as "1234,50", right-aligned.
    bool isAmount(int column) const { return column >= 0 && column < static_cast<int>(amounts_.size()) && amounts_[column]; }
    QString text(int row, int column) const;
    int rows() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    QStringList columns_;
    std::optional<ColumnCaptions> known_;
    ColumnHeads heads_;
    std::vector<bool> amounts_; // columns shown as amounts: two decimals, right-aligned
    std::vector<QStringList> rows_;
};

} // namespace kvp::widgets
