/*
 * Lists running executables by reading the exe link of each numeric /proc entry, and guards the
 * work folder with a lock file held while the object lives.
 */
#include "util/single_instance.h"
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include "util/namespaces.h"

namespace kvp::util {

QStringList running_programs()
{
    QStringList names;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool ok = false;
        pid.toInt(&ok);
        // Only numeric names under /proc are process entries.
        if (!ok)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty())
            names << QFileInfo(exe).fileName();
    }
    return names;
}

SingleInstance::SingleInstance(const QString& workFolder)
    : lock_(std::make_unique<QLockFile>(QDir(workFolder).filePath(QStringLiteral("kvp.lock"))))
{
    // A stale time of 0 means the lock never expires by age; QLockFile still takes over a lock
    // whose holding process is gone.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

// isLocked lets a repeated call by the holder return true; tryLock(0) does not wait.
bool SingleInstance::acquire() { return lock_->isLocked() || lock_->tryLock(0); }

} // namespace kvp::util
