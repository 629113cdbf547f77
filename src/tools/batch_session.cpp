#include "tools/batch_session.h"
#include "base/fr_ini.h"
#include "db/db_error.h"
#include <QFile>
#include <QLocale>
#include <cstdio>

using namespace kvp::base;
using namespace kvp::db;

BatchSession::BatchSession(const QStringList& arguments, const QString& executableFolder)
    : folder(WorkFolder::fromArguments(arguments, executableFolder)), log(folder.logFolder(), &clock)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ws.work_folder = folder.path();
}

bool BatchSession::open()
{
    QFile f(folder.databaseFile());
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Не найден файл подключения к базе данных ") + folder.databaseFile();
        return false;
    }
    const QString connection = QString::fromLocal8Bit(f.readLine()).trimmed();
    if (connection.isEmpty()) {
        error_ = QStringLiteral("В файле ") + folder.databaseFile() + QStringLiteral(" нет строки подключения к базе данных");
        return false;
    }
    FrIni::read(folder.frIniFile(), ws, &log);
    try {
        db.attach(connection, ws.dbuser, ws.dbpass);
    } catch (const DbError& e) {
        error_ = QStringLiteral("Ошибка подключения к базе данных ") + connection + QStringLiteral(": ") + e.message();
        log.writelog(error_);
        return false;
    }
    return true;
}

void print_line(const QString& text, bool toError)
{
    std::FILE* out = toError ? stderr : stdout;
    std::fprintf(out, "%s\n", text.toUtf8().constData());
    std::fflush(out);
}
