#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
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
    // The text of a script file: UTF-8 (with or without a byte order mark) when the bytes are valid UTF-8,
    // else code page 1251; nothing for bytes that are neither (NUL bytes, 0x98).
    static std::optional<QString> decode(const QByteArray& bytes);

    struct Queued {
        bool ok = false;
        QString id;
        QString message; // Russian, for the administrator
    };
    // The server's side: a script file queued for the desks as a new UPD_SQL row (not run) with the
    // version of its name and an id of the server's own range. A name without a version is refused,
    // since no desk would ever run it, and so is a file without statements or of an unknown encoding.
    static Queued queue(Database& db, const QString& fileName, const QByteArray& bytes);

private:
    Database& db_;
    Log& log_;
};

} // namespace kvp::exchange
