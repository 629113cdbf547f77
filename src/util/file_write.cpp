/*
 * Writes files whole through a temporary save file, syncs a written file and its folder to disk,
 * and turns a failed write into a Russian reason that tells a full disk from other failures.
 * Callers, write_file_whole and the log among them, call write_failure right after the failing
 * call so errno still holds that call's error.
 */
#include "util/file_write.h"
#include <QDir>
#include <QFile>
#include <cerrno>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <fcntl.h>
#include <unistd.h>
#include "util/namespaces.h"

namespace kvp::util {

QString write_failure(const QString& path, const QFileDevice& file, qint64 needed)
{
    // the system's last error, the file layer's resource error, or the free space tell a full disk
    const int err = errno;
    // ENOSPC and EDQUOT are the disk-full and quota errors; errno is copied above before QFileInfo
    // or QStorageInfo can change it.
    bool full = err == ENOSPC || err == EDQUOT || file.error() == QFileDevice::ResourceError;
    if (!full) {
        const QStorageInfo disk(QFileInfo(path).absolutePath());
        // When the error alone does not tell, free space below the size needed plus a 4096-byte
        // margin counts as full: 10000 bytes needed and 12000 free gives 12000 < 14096, so full. A
        // negative figure is not taken as full.
        full = disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < needed + 4096;
    }
    if (full)
        return QStringLiteral("Недостаточно места на диске: ") + QDir::toNativeSeparators(path);
    return QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path) + QLatin1Char('.');
}

QString sync_to_disk(const QString& path)
{
    auto sync = [](const QString& p, int flags) {
        const int fd = ::open(QFile::encodeName(p).constData(), flags | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    };
    // The file is synced first, then its folder opened with O_DIRECTORY so the entry made by the
    // rename reaches the disk too; either failure gives the generic reason.
    if (!sync(path, O_RDONLY) || !sync(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY))
        return QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path) + QLatin1Char('.');
    return QString();
}

QString write_file_whole(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        // The reason is taken before cancelWriting so errno still holds the failed call's error.
        const QString why = write_failure(path, f, bytes.size());
        f.cancelWriting();
        return why;
    }
    return QString();
}

} // namespace kvp::util
