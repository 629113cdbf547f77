#pragma once
#include <map>
#include <QString>
#include <QStringList>
#include "exchange/namespaces.h"

namespace kvp::db {
class Transaction;
}

namespace kvp::exchange {

// The database's own description of its tables (RDB$RELATION_FIELDS), read once per table: the names
// that may be written into SQL text when a table or column name comes from outside.
class TableColumns {
public:
    struct Column {
        QString name;
        bool binaryBlob = false; // BLOB SUB_TYPE BINARY
        bool character = false;  // CHAR, VARCHAR or a text blob: an empty text is a value
    };

    explicit TableColumns(Transaction& tr) : tr_(tr) {}

    // The table's columns in their order, upper case; empty when the database has no such table.
    const QList<Column>& columns(const QString& table);
    bool hasTable(const QString& table) { return !columns(table).isEmpty(); }
    // The column as the table spells it, or nothing.
    const Column* column(const QString& table, const QString& name);
    QStringList names(const QString& table);

private:
    Transaction& tr_;
    std::map<QString, QList<Column>> cache_; // stable references
};

} // namespace kvp::exchange
