/*
 * Opens the workstation's database for command-line tools the way start-up does, without dialogs,
 * and writes output lines to the console.
 */
#include "tools/batch_session.h"
#include "base/fr_ini.h"
#include "db/db_error.h"
#include <QLocale>
#include <cstdio>

using namespace kvp::base;
using namespace kvp::db;

// The log takes the clock member's address, which is safe to pass because clock is declared, and
// so constructed, before log.
BatchSession::BatchSession(const QStringList& arguments, const QString& executableFolder)
    : folder(WorkFolder::fromArguments(arguments, executableFolder)), log(folder.logFolder(), &clock)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ws.work_folder = folder.path();
}

bool BatchSession::open()
{
    const QString connection = folder.databaseConnection(&error_);
    if (connection.isEmpty())
        return false;
    FrIni::read(folder.frIniFile(), ws, &log);
    try {
        db.attach(connection, ws.dbuser, ws.dbpass);
    } catch (const DbError& e) {
        // simplified() joins the client's multi-line text so the error prints as one console line.
        error_ = QStringLiteral("Ошибка подключения к базе данных ") + connection + QStringLiteral(": ") + e.userText().simplified();
        log.writelog(error_);
        return false;
    }
    return true;
}

void print_line(const QString& text, bool toError)
{
    std::FILE* out = toError ? stderr : stdout;
    // The text is converted to UTF-8 and flushed at once, so stdout and stderr lines keep their
    // order when both go to one terminal or pipe.
    std::fprintf(out, "%s\n", text.toUtf8().constData());
    std::fflush(out);
}
