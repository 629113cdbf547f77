/*
 * Prepares a per-user Firebird root for the embedded engine: it finds an installed engine, builds
 * a folder holding a config that fixes SuperClassic mode, links to the installed plugins and
 * message file plus a copy of intl, then points FIREBIRD and FIREBIRD_LOCK at it. prepare runs
 * this once per process. makeRoot builds in a uniquely named folder and renames it into place, and
 * complete decides whether an existing root can be reused. When any step fails, the environment is
 * left unset.
 */
#include "db/embedded_engine.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <mutex>
#include <unistd.h>

namespace kvp::db {

namespace {

// complete compares this text byte for byte, so changing it makes every existing root count as
// incomplete and be rebuilt.
const char kConf[] = "# Made by kvp: every process of a database runs the embedded engine in the shared mode.\n"
                     "ServerMode = SuperClassic\n";

QString base()
{
    // The uid suffix gives each user of a machine their own root and lock folder.
    return QDir::tempPath() + QStringLiteral("/kvp-firebird-") + QString::number(static_cast<qulonglong>(getuid()));
}

bool hasEngine(const QString& dir)
{
    return !dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/plugins")) &&
           QFileInfo::exists(dir + QStringLiteral("/firebird.msg")) && QFileInfo::exists(dir + QStringLiteral("/intl"));
}

bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    // Only plain files are copied; subfolders of intl are not.
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        // a link (fbintl.conf -> /etc/...) is copied as the file it names
        if (!QFile::copy(fi.canonicalFilePath(), to + QLatin1Char('/') + fi.fileName()))
            return false;
    }
    return true;
}

bool complete(const QString& root)
{
    QFile conf(root + QStringLiteral("/firebird.conf"));
    // An existing root is reused only if its config matches kConf exactly and plugins, the message
    // file and intl/fbintl.conf are present.
    return conf.open(QIODevice::ReadOnly) && conf.readAll() == QByteArray(kConf) &&
           QFileInfo::exists(root + QStringLiteral("/plugins")) && QFileInfo::exists(root + QStringLiteral("/firebird.msg")) &&
           QFileInfo::exists(root + QStringLiteral("/intl/fbintl.conf"));
}

// Builds the root in a folder of its own and moves it into place in one rename, so a process that starts
// at the same time either sees it whole or builds its own.
bool makeRoot(const QString& installed, const QString& root)
{
    if (complete(root))
        return true;
    const QString work = root + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(work);
    QSaveFile conf(work + QStringLiteral("/firebird.conf"));
    // sizeof kConf counts the terminating zero, hence the minus one.
    bool ok = conf.open(QIODevice::WriteOnly) && conf.write(kConf) == qint64(sizeof kConf - 1) && conf.commit();
    // The link targets the canonical path, so it does not run through another link.
    ok = ok && QFile::link(QFileInfo(installed + QStringLiteral("/plugins")).canonicalFilePath(), work + QStringLiteral("/plugins"));
    ok = ok && QFile::link(QFileInfo(installed + QStringLiteral("/firebird.msg")).canonicalFilePath(),
                           work + QStringLiteral("/firebird.msg"));
    ok = ok && copyFolder(installed + QStringLiteral("/intl"), work + QStringLiteral("/intl"));
    if (ok && !complete(root)) {
        QDir(root).removeRecursively(); // a root left half-made by an older build
        // If another process renamed its own root into place first, the rename fails, and the root
        // it left is accepted when complete.
        ok = QDir().rename(work, root) || complete(root);
    }
    // Removes the work folder in every case; after a successful rename it no longer exists.
    QDir(work).removeRecursively();
    return ok && complete(root);
}

} // namespace

QString EmbeddedEngine::root() { return base() + QStringLiteral("/root"); }

QString EmbeddedEngine::lockFolder() { return base() + QStringLiteral("/lock"); }

QString EmbeddedEngine::installedRoot()
{
    QStringList candidates;
    const QString env = qEnvironmentVariable("FIREBIRD");
    // FIREBIRD may already name this program's own root (set by prepare in this process or one
    // whose environment it inherited), which is not an installed engine.
    if (!env.isEmpty() && QDir(env).canonicalPath() != QDir(root()).canonicalPath())
        candidates << env;
#ifdef KVP_FIREBIRD_ROOT
    candidates << QStringLiteral(KVP_FIREBIRD_ROOT);
#endif
    candidates << QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0") << QStringLiteral("/usr/lib/aarch64-linux-gnu/firebird/3.0")
               << QStringLiteral("/usr/lib/firebird/3.0") << QStringLiteral("/opt/firebird");
    // The first candidate with an engine wins, in the order listed.
    for (const QString& c : candidates)
        if (hasEngine(c))
            return c;
    return QString();
}

void EmbeddedEngine::prepare()
{
    static std::once_flag once;
    // call_once means a failed first attempt is not retried in this process.
    std::call_once(once, [] {
        const QString installed = installedRoot();
        if (installed.isEmpty())
            return;
        if (!QDir().mkpath(lockFolder()) || !makeRoot(installed, root()))
            return;
        // The base folder is limited to its owner.
        QFile::setPermissions(base(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("FIREBIRD", QFile::encodeName(root()));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lockFolder()));
    });
}

} // namespace kvp::db
