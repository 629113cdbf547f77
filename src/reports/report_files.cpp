/*
 * Chooses file names that no file has yet, and moves a finished temporary file to its final name.
 * free_file_name and numbered_file_name create the folder when it is missing, then check the disk
 * one name at a time until a name is free. put_in_place is called once a file has been written in
 * full under a temporary name.
 */
#include "reports/report_files.h"
#include <QDir>
#include <QFileInfo>
#include "reports/namespaces.h"

namespace kvp::reports {

QString free_file_name(const QString& folder, const QString& base, const QString& suffix)
{
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        return QString();
    QString path = dir.filePath(base + suffix);
    // Example: with report.pdf and report_1.pdf present, n reaches 2 and report_2.pdf is returned.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = dir.filePath(base + QLatin1Char('_') + QString::number(n) + suffix);
    return path;
}

} // namespace kvp::reports

namespace kvp::reports {

QString numbered_file_name(const QString& folder, const QString& prefix, const QString& tail)
{
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        return QString();
    for (int n = 1;; ++n) {
        const QString path = dir.filePath(prefix + QString::number(n) + tail);
        if (!QFileInfo::exists(path))
            return path;
    }
}

} // namespace kvp::reports

namespace kvp::reports {

bool put_in_place(const QString& partial, const QString& path, QString* error)
{
    const QFileInfo written(partial);
    // An empty temporary counts as a failed write, so any older file at path is kept.
    if (written.isFile() && written.size() > 0) {
        // The old file is removed first because QFile::rename does not overwrite an existing
        // target.
        QFile::remove(path);
        if (QFile::rename(partial, path))
            return true;
    }
    QFile::remove(partial);
    if (error)
        *error = QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path);
    return false;
}

} // namespace kvp::reports
