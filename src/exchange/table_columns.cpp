/*
 * Reads a table's column list from the database's system tables once and keeps it under the
 * upper-case table name; column() and names() are lookups over that cached list.
 */
#include "exchange/table_columns.h"
#include "db/database.h"
#include "db/query.h"
#include "exchange/namespaces.h"

namespace kvp::exchange {

// An unknown table is cached as an empty list too, so it is not queried again; type 261 with a
// subtype other than 1 sets binaryBlob, while 37, 14 and 261 with subtype 1 set character.
const QList<TableColumns::Column>& TableColumns::columns(const QString& table)
{
    const QString key = table.trimmed().toUpper();
    auto it = cache_.find(key);
    if (it != cache_.end())
        return it->second;
    QList<Column> cols;
    Query q(tr_, QStringLiteral("select trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$field_sub_type "
                                "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                                "where rf.rdb$relation_name = :T order by rf.rdb$field_position"));
    q.setParam(QStringLiteral("T"), key);
    for (q.open(); !q.eof(); q.next())
        cols.append(Column{q.text(0), q.integer(1) == 261 && q.integer(2) != 1,
                           q.integer(1) == 37 || q.integer(1) == 14 || (q.integer(1) == 261 && q.integer(2) == 1)});
    q.close();
    return cache_.emplace(key, cols).first->second;
}

// The pointer points into the cache and stays valid as long as this object does.
const TableColumns::Column* TableColumns::column(const QString& table, const QString& name)
{
    const QString upper = name.trimmed().toUpper();
    for (const Column& c : columns(table))
        if (c.name == upper)
            return &c;
    return nullptr;
}

QStringList TableColumns::names(const QString& table)
{
    QStringList out;
    for (const Column& c : columns(table))
        out << c.name;
    return out;
}

} // namespace kvp::exchange
