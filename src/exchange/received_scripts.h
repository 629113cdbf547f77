#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Log;
}

namespace kvp::exchange {

// Schema scripts: statements separated by "`", run in one transaction, recorded in UPD_SQL with their log
// and result. The server distributes scripts as UPD_SQL rows; those not run yet and newer than the last
// successful one run at login.
class ReceivedScripts {
public:
    ReceivedScripts(Database& db, Log& log) : db_(db), log_(log) {}

    // Runs a script; -1 on success, else the number (from 0) of the failing statement, after which
    // everything the script did is rolled back. `id` names a received UPD_SQL row, empty for a script
    // typed or loaded by hand (then a row is recorded for it).
    int execscript(const QString& text, const QString& id, const QString& fileName = QString());
    // The received scripts not run yet whose version is above the newest successful one, in id order.
    void runAtLogin();

    // Statements of a script: split at "`" outside quotes, leading blanks skipped, empty pieces dropped.
    static QStringList split(const QString& text);
    // "upd_2015.sql" -> (2, 15); other names -> (0, 0).
    static std::pair<int, int> version(const QString& fileName);

private:
    Database& db_;
    Log& log_;
};

} // namespace kvp::exchange
