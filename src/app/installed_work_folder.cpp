/*
 * Decides the work folder at start. It is either the folder given by the arguments or found beside
 * the executable, or a per-user data folder prepared on first use with a new database built from
 * the packaged schema and a copied fr.ini. The marker file "database" is written last, so a folder
 * counts as ready only after every earlier step succeeded. Failures are returned in Choice::error
 * and are not thrown.
 */
#include "app/installed_work_folder.h"
#include "db/db_error.h"
#include "db/schema_installer.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvp::app {

namespace {

// Looks past the program name for "--workdir" in either the separate or the "=" form; a non-empty
// KVP_HOME counts as well.
bool names_work_folder(const QStringList& arguments)
{
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--workdir") || arguments[i].startsWith(QLatin1String("--workdir=")))
            return true;
    return !qEnvironmentVariableIsEmpty("KVP_HOME");
}

// True only when the file opens, every byte is written and the flush succeeds.
bool write_text(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

QString InstalledWorkFolder::Choice::notice() const
{
    QString text = QStringLiteral("Рабочая папка: ") + folder.path();
    if (created)
        text += QStringLiteral("\nПри первом запуске в ней создана демонстрационная база данных ") +
                QDir(folder.path()).filePath(QStringLiteral("kvp.fdb")) +
                QStringLiteral(" (пользователи и пароли — в README). Другую рабочую папку задает параметр --workdir.");
    if (!error.isEmpty())
        text += QStringLiteral("\nДемонстрационная база данных не создана: ") + error;
    return text;
}

// Uses XDG_DATA_HOME when it is set, and ~/.local/share otherwise.
InstalledWorkFolder::Choice InstalledWorkFolder::choose(const QStringList& arguments, const QString& executableFolder)
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return choose(arguments, executableFolder, QDir(executableFolder).filePath(QStringLiteral("../share/kvp")), dataHome);
}

InstalledWorkFolder::Choice InstalledWorkFolder::choose(const QStringList& arguments, const QString& executableFolder,
                                                        const QString& shareFolder, const QString& dataHome)
{
    const base::WorkFolder given = base::WorkFolder::fromArguments(arguments, executableFolder);
    const QString schema = QDir(shareFolder).filePath(QStringLiteral("schema"));
    // named on the command line or in KVP_HOME, a build folder, or a program folder set up by hand
    if (names_work_folder(arguments) || !QDir(schema).exists() || QFileInfo::exists(given.databaseFile()))
        return {given};
    // From here on `installed` is true, even when a later step fails.
    Choice c{base::WorkFolder(QDir(dataHome).filePath(QStringLiteral("kvp"))), true};
    const QDir dir(c.folder.path());
    // An existing marker means an earlier start finished the setup, so nothing is made again.
    if (QFileInfo::exists(c.folder.databaseFile()))
        return c;
    if (!dir.mkpath(QStringLiteral("."))) {
        c.error = QStringLiteral("не удалось создать папку ") + dir.path();
        return c;
    }
    const QString fdb = dir.filePath(QStringLiteral("kvp.fdb"));
    try {
        // a database left by a start that broke off before "database" was written is made again
        if (QFileInfo::exists(fdb))
            QFile::remove(fdb);
        // Builds the database from the schema folder; a DbError ends the setup with its message.
        db::SchemaInstaller::create(fdb, QStringLiteral("SYSDBA"), QStringLiteral("plorvanek"), true, schema, true);
    } catch (const db::DbError& e) {
        c.error = e.message();
        return c;
    }
    // An fr.ini already in the folder is kept as it is.
    if (!QFileInfo::exists(c.folder.frIniFile()))
        QFile::copy(QDir(shareFolder).filePath(QStringLiteral("fr.ini")), c.folder.frIniFile());
    // "database" last: its presence says the folder is ready
    if (!write_text(c.folder.databaseFile(), fdb.toUtf8() + '\n')) {
        c.error = QStringLiteral("не удалось записать файл ") + c.folder.databaseFile();
        return c;
    }
    // `created` is set only when the database, fr.ini copy and marker were all done in this call.
    c.created = true;
    return c;
}

} // namespace kvp::app
