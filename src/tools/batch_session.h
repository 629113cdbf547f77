#pragma once
#include "base/work_folder.h"
#include "base/working_state.h"
#include "db/database.h"
#include "util/clock.h"
#include "util/log.h"
#include <QString>
#include <QStringList>
#include <memory>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::util;

// What a batch program needs of the workstation: the work folder named by "--workdir DIR" (else
// KVP_HOME, else the program's folder), fr.ini read into the working state, the log, and the database
// named by the work folder's "database" file, attached with fr.ini's user and password.
class BatchSession {
public:
    explicit BatchSession(const QStringList& arguments, const QString& executableFolder);

    // Opens the database; false with `error()` set when the "database" file or the connection fails.
    bool open();
    QString error() const { return error_; }

    kvp::base::WorkFolder folder;
    kvp::base::WorkingState ws;
    kvp::util::SystemClock clock;
    kvp::util::Log log;
    kvp::db::Database db;

private:
    QString error_;
};

// Prints one line in UTF-8 to stdout or stderr.
void print_line(const QString& text, bool toError = false);
