#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include "util/namespaces.h"

namespace kvp::util {

class Clock;

// The daily log: folder/YYYYMMDD.log in code page 1251, one line per entry starting with "hh:mm:ss ".
// Writing never throws and never fails the caller. A line that cannot be written (a full disk, a folder
// that cannot be made or written) is reported once to onFailure with the Russian reason, so the cashier
// learns the log is not kept; later failures are not repeated until a line is written again. Lines may
// be written from any thread.
class Log {
public:
    explicit Log(QString folder, const Clock* clock = nullptr);
    virtual ~Log() = default;

    void writelog(const QString& text) noexcept;
    // The lines in one write, each stamped with the same time: a long task's account at once.
    void writelines(const QStringList& texts) noexcept;
    std::function<void(const QString& reason)> onFailure;
    QString folder() const { return folder_; }
    // Path of today's log file.
    QString todayFile() const;
    QString fileFor(const QDate& day) const;

private:
    void failed(const QString& reason) noexcept;
    QString folder_;
    const Clock* clock_;
    std::mutex mutex_; // lines may come from more than one thread
    bool failing_ = false;
};

} // namespace kvp::util
