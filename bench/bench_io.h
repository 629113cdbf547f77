#pragma once
// What a benchmark run on a database costs besides its own processor time: the page traffic of its
// attachment, and what one synchronous page write costs on the disk the database lies on (with forced
// writes every page the engine writes is such a write, so pages written x that cost is the part of the
// wall time no processor can shorten).
#include "db/database.h"
#include "db/query.h"
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace kvp::bench {

struct PageIo {
    qint64 writes = 0, reads = 0, marks = 0;
    PageIo operator-(const PageIo& o) const { return {writes - o.writes, reads - o.reads, marks - o.marks}; }
};

// The pages the attachment of `db` wrote, read and changed since it was made.
inline PageIo attachment_io(kvp::db::Database& db)
{
    kvp::db::Transaction tr(db, kvp::db::Transaction::Kind::ReadOnly);
    kvp::db::Query q(tr, QStringLiteral("select s.mon$page_writes, s.mon$page_reads, s.mon$page_marks from mon$io_stats s"
                                        " join mon$attachments a on a.mon$stat_id = s.mon$stat_id"
                                        " where a.mon$attachment_id = current_connection"));
    q.open();
    const PageIo io{q.integer(0), q.integer(1), q.integer(2)};
    q.close();
    tr.commit();
    return io;
}

// The process's processor time (user and system, every thread: the embedded engine works in the process).
inline double process_cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
inline QString load_average()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The median time in milliseconds of one synchronous write of `pageSize` bytes (O_DSYNC, as the engine
// writes a page under forced writes) into a scratch file in `dir`, over `writes` writes spread over
// the file; -1 when the file cannot be written.
inline double sync_page_write_ms(const QString& dir, int writes = 200, int pageSize = 8192)
{
    const QString path = QDir(dir).filePath(QStringLiteral(".sync-probe"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_DSYNC, 0600);
    if (fd < 0)
        return -1;
    std::vector<char> page(static_cast<size_t>(pageSize), '\x5a');
    std::vector<double> ms;
    bool ok = true;
    // the file's pages exist first: the engine rewrites pages already allocated
    for (int i = 0; i < writes && ok; ++i)
        ok = ::pwrite(fd, page.data(), page.size(), static_cast<off_t>(i) * pageSize) == pageSize;
    for (int i = 0; i < writes && ok; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ok = ::pwrite(fd, page.data(), page.size(), static_cast<off_t>((i * 7) % writes) * pageSize) == pageSize;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    ::close(fd);
    QFile::remove(path);
    if (!ok || ms.empty())
        return -1;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace kvp::bench
