#pragma once
#include <QByteArray>
#include <QString>
#include "util/namespaces.h"

class QFileDevice;

namespace kvp::util {

// Files the program keeps in its work folder are written whole: into a temporary file beside the file,
// flushed, then renamed over it, so a full disk or a folder the program may not write leaves the previous
// good file as it was. Returns an empty text on success, else the Russian reason (write_failure).
QString write_file_whole(const QString& path, const QByteArray& bytes);

// Makes a written and closed file, and its entry in its folder, survive a power cut: both are synced
// to the disk. Returns an empty text on success, else the Russian reason.
QString sync_to_disk(const QString& path);

// The Russian reason a write, flush or rename of `path` through `file` failed: "Недостаточно места на
// диске: " + path when the disk is full, else "Не удалось записать файл " + path + ".". Call it right
// after the failing call (it reads the system's last error).
QString write_failure(const QString& path, const QFileDevice& file, qint64 needed = 0);

} // namespace kvp::util
