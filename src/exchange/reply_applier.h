#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
}

namespace kvp::exchange {

// Applies the central server's replies (upd) and renames local keys of clients, addresses and accounts to
// the central ones (updextid). A reply is one of three shapes under "response": an error, a command
// result ("code", "txt", "cmd", "id"), or data (one element per table, plus the generator floors "maxuid",
// "maxsuid", "maxfuid"). Table and column names of a data reply reach SQL only when the database itself
// has them and the table is one that is replicated; the values are always bound.
class ReplyApplier {
public:
    ReplyApplier(Database& db, DbUtils& utils, Log& log);

    struct Outcome {
        enum class Shape { Unreadable, Error, Command, Data };
        Shape shape = Shape::Unreadable;
        QString code, txt, cmd, id; // command result
        // A reconciliation result: the number of payments the server lacks.
        std::optional<int> reconRows;
        int rowsWritten = 0;        // data rows written
        QStringList refused;        // table elements that were not written (unknown names)
    };

    Outcome upd(const QString& reply);
    void updextid();

    // The tables a data reply may write (upper case).
    static const QStringList& replicatedTables();
    // Columns that keep an empty text instead of NULL.
    static bool keepsEmpty(const QString& column);

private:
    Database& db_;
    DbUtils& utils_;
    Log& log_;
};

} // namespace kvp::exchange
