#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
class Transaction;
}

namespace kvp::util {
class Log;
}

namespace kvp::exchange {

// Schema scripts: statements separated by "`" (a text without "`" is read as isql reads it: ";" and
// "SET TERM"), recorded in UPD_SQL with their log and result. The server distributes scripts as UPD_SQL
// rows; those not run yet and newer than the last successful one run at login, in version order.
//
// A statement "COMMIT" splits a script into parts. Each part runs in a transaction of its own (never the
// main transaction) that also writes the script's record: the number of parts done (PART), and with the
// last part the result, so a crash after a commit never runs a part again. A received script's row is
// claimed in that transaction without waiting: a row another desk holds is left to that desk.
class ReceivedScripts {
public:
    ReceivedScripts(Database& db, Log& log) : db_(db), log_(log) {}

    // What one run of a script came to.
    struct Run {
        int result = -1;      // -1: every part done; else the number (from 0) of the failing statement
        bool notRun = false;  // left for later (another desk runs it, the database was busy or gone): RES NULL
        bool empty = false;   // no statement at all (a typed script: nothing recorded)
        int parts = 0;        // parts of the script
        int partsDone = 0;    // parts committed, by this run or earlier ones
        bool adviseCommit = false; // new columns or tables used in the part that made them
    };

    // Runs a script; -1 on success, else the number (from 0) of the failing statement, whose part is
    // rolled back (earlier parts stay); kNotRun when it was left for later. `id` names a received UPD_SQL
    // row, empty for a script typed or loaded by hand (then a row is recorded for it).
    int execscript(const QString& text, const QString& id, const QString& fileName = QString());
    Run run(const QString& text, const QString& id, const QString& fileName = QString());
    // The received scripts not run yet whose version is above the newest successful one, in version
    // order; the chain stops at a script that failed or could not run.
    void runAtLogin();

    // Called with a received script's id once its row is claimed for a part, and right after a part's
    // commit; unset in the program (tests let another desk in there, or end the process).
    std::function<void(const QString& id)> afterClaim;
    std::function<void(const QString& id)> afterCommit;

    static constexpr int kNotRun = -2;
    static constexpr const char* kCommitAdvice =
        "Новые поля и таблицы нельзя использовать в той же части скрипта, где они созданы: поставьте между "
        "изменением структуры и их использованием отдельную команду COMMIT.";

    // Statements of a text: split at "`" when it has one, else as isql reads a script file.
    static QStringList statements(const QString& text);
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
    // Before a received script is stored under `id`: a different script this database holds under that id
    // (one it recorded for itself) moves to a new local id, so the received one is stored as not run; the
    // same text under the same id keeps its local result.
    static void makeRoom(Transaction& tr, Log& log, const QString& id, const QString& sql);

private:
    Database& db_;
    Log& log_;
};

} // namespace kvp::exchange
