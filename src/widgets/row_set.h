#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>
#include "widgets/table_metadata.h"
#include "widgets/namespaces.h"

namespace kvp::db {
class Query;
class Transaction;
}

namespace kvp::widgets {

// The rows of a statement as texts, read once, with the column names; the model of the list windows
// and the value picker.
class RowSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowSetModel(QObject* parent = nullptr);

    // Runs the statement with the named parameters (unknown names are ignored); throws DbError.
    void load(Transaction& tr, const QString& sql, const QVariantMap& params = {});
    // The same read in parts: the first `chunk` rows now, the next ones as the view scrolls down (the cursor
    // stays open on `tr` until the next load or clear).
    void loadInParts(Transaction& tr, const QString& sql, const QVariantMap& params, int chunk);
    // Reads the next part; false when every row is read.
    bool readMore();
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void clear();
    ~RowSetModel() override;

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
    std::vector<QStringList> readRows(Query& q, int count) const;
    std::unique_ptr<Query> cursor_;
    int chunk_ = 0;
    QStringList columns_;
    std::optional<ColumnCaptions> known_;
    ColumnHeads heads_;
    std::vector<bool> amounts_; // columns shown as amounts: two decimals, right-aligned
    std::vector<QStringList> rows_;
};

} // namespace kvp::widgets
