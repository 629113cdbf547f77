#pragma once
#include <QString>
#include <QStringList>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Log;
}

namespace kvp::exchange {

// The administrator's scripts: a file or typed text run by the window "SQL скрипт" through the script
// runner, and the list of "Выполненные скрипты".
class ManualScript {
public:
    ManualScript(Database& db, Log& log) : db_(db), log_(log) {}

    struct Loaded {
        bool ok = false;
        QString text;
        QString fileName; // the name without its folder (its version, when it has one, comes from it)
        QString message;  // why the file was not taken
    };
    // A script file in UTF-8 or code page 1251.
    static Loaded load(const QString& path);

    struct Outcome {
        bool ran = false; // false: nothing to run, nothing recorded
        bool ok = false;
        QString message;  // for the administrator
    };
    // Runs the text (recorded in UPD_SQL as a script of `fileName`, or typed by hand when empty).
    Outcome run(const QString& text, const QString& fileName);

    // The lines of "Выполненные скрипты": date, file name, version and result of every recorded script.
    static QStringList executedLines(Database& db);

private:
    Database& db_;
    Log& log_;
};

} // namespace kvp::exchange
