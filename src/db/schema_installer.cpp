/*
 * Creates a new database and fills it from the schema scripts. It runs every .sql file of the
 * folder in name order through one ScriptRunner and records each script in UPD_SQL with the
 * folder's version. Demo folders run next, on request, and are not recorded. If any step fails,
 * the new database is detached and a local file is deleted.
 */
#include "db/schema_installer.h"
#include "kvp_version.h"
#include "kvp_source_dir.h"
#include "db/database.h"
#include "db/query.h"
#include "db/script_runner.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "db/namespaces.h"

namespace kvp::db {

QString SchemaInstaller::schemaFolder()
{
    // The environment variable wins even when its folder holds no scripts.
    const QString env = qEnvironmentVariable("KVP_SCHEMA_DIR");
    if (!env.isEmpty())
        return env;
    QStringList candidates;
    // applicationDirPath needs an application instance, so the folders beside the executable are
    // tried only when one exists.
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        candidates << app + QStringLiteral("/../share/kvp/schema") << app + QStringLiteral("/schema");
    }
    candidates << QStringLiteral(KVP_SOURCE_DIR "/schema");
    // The first candidate holding at least one .sql file wins. If none does, the source path is
    // returned anyway, and create() then reports the missing scripts.
    for (const QString& c : candidates)
        if (QDir(c).exists() && !QDir(c).entryList({QStringLiteral("*.sql")}, QDir::Files).isEmpty())
            return QDir(c).absolutePath();
    return QStringLiteral(KVP_SOURCE_DIR "/schema");
}

std::pair<int, int> SchemaInstaller::schemaVersion(const QString& folder)
{
    QFile f(QDir(folder).filePath(QStringLiteral("VERSION")));
    if (f.open(QIODevice::ReadOnly)) {
        // Only the first line is read: "2.3" gives {2,3}, "2" gives {2,0} because ok2 starts true
        // with fewer than two parts, and "x.1" falls back to the program's version.
        const QStringList parts = QString::fromLatin1(f.readLine()).trimmed().split(QLatin1Char('.'));
        bool ok1 = false, ok2 = parts.size() < 2;
        const int v1 = parts.value(0).toInt(&ok1);
        const int v2 = parts.size() < 2 ? 0 : parts[1].toInt(&ok2);
        if (ok1 && ok2)
            return {v1, v2};
    }
    return {KVP_VERSION_MAJOR, KVP_VERSION_MINOR};
}

void SchemaInstaller::runFolder(Database& db, const QString& folder)
{
    runFolder(db, folder, nullptr);
}

void SchemaInstaller::runFolder(Database& db, const QString& folder, std::vector<RunScript>* ran)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    ScriptRunner runner(db);
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("Не удалось прочитать файл ") + f.fileName());
        const QString text = QString::fromUtf8(f.readAll());
        const ScriptResult r = runner.run(text);
        if (!r.ok)
            throw DbError(QStringLiteral("Ошибка в сценарии %1:\n%2\n%3").arg(name, r.error, r.failedStatement));
        // Only callers that pass `ran` collect the scripts; the demo folders run without it.
        if (ran)
            ran->push_back({name, text, r.log});
    }
}

void SchemaInstaller::recordScripts(Database& db, const std::vector<RunScript>& scripts, std::pair<int, int> version)
{
    // Each installed script is a script run without error (RES -1) of the schema's version, so the title's
    // "БД" version and the script list show what the database was made from.
    Transaction& tr = db.main();
    // One statement is reused for every script with new values bound each time. All inserts are
    // committed together on the main transaction.
    Query q(tr, QStringLiteral("insert into UPD_SQL (V1, V2, FILENAME, SQL, LG, RES) values (:V1, :V2, :FILENAME, :SQL, :LG, -1)"));
    for (const RunScript& s : scripts) {
        q.setParam(QStringLiteral("V1"), version.first);
        q.setParam(QStringLiteral("V2"), version.second);
        q.setParam(QStringLiteral("FILENAME"), s.name);
        q.setParam(QStringLiteral("SQL"), s.text);
        q.setParam(QStringLiteral("LG"), s.log);
        q.execute();
    }
    tr.commit();
}

void SchemaInstaller::create(const QString& connection, const QString& user, const QString& password, bool demo,
                             const QString& folder, bool sampleDay)
{
    const QString path = connection.trimmed();
    // a bare path is a local file; "host:path" (not a drive letter) is on a server
    const int colon = static_cast<int>(path.indexOf(QLatin1Char(':')));
    const bool local = colon < 0 || colon == 1;
    if (local && QFileInfo::exists(path))
        throw DbError(QStringLiteral("Файл %1 уже существует. Существующая база данных не перезаписывается.").arg(path));
    const QString schema = folder.isEmpty() ? schemaFolder() : folder;
    // The scripts are checked before creation so that a missing folder never leaves an empty
    // database behind.
    if (QDir(schema).entryList({QStringLiteral("*.sql")}, QDir::Files).isEmpty())
        throw DbError(QStringLiteral("Не найдены сценарии схемы базы данных в папке ") + schema);
    Database db;
    db.create(path, user, password);
    try {
        std::vector<RunScript> installed;
        runFolder(db, schema, &installed);
        recordScripts(db, installed, schemaVersion(schema));
        if (demo)
            runFolder(db, QDir(schema).filePath(QStringLiteral("demo")));
        if (demo && sampleDay)
            runFolder(db, QDir(schema).filePath(QStringLiteral("demo/day")));
    } catch (...) {
        db.detach();
        if (local)
            QFile::remove(path);
        throw;
    }
    db.detach();
}

} // namespace kvp::db
