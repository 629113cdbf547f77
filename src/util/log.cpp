/*
 * Appends time-stamped lines to a per-day file under a mutex, taking the date from the given clock
 * or the system, and reports a failing write through onFailure. failing_ is set by failed and
 * cleared after a good write, so a run of failures yields one report.
 */
#include "util/log.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/file_write.h"
#include <QDir>
#include <QFile>
#include "util/namespaces.h"

namespace kvp::util {

Log::Log(QString folder, const Clock* clock) : folder_(std::move(folder)), clock_(clock) {}

QString Log::fileFor(const QDate& day) const
{
    return QDir(folder_).filePath(day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
}

QString Log::todayFile() const
{
    // A null clock falls back to the system date.
    return fileFor(clock_ ? clock_->today() : QDate::currentDate());
}

void Log::failed(const QString& reason) noexcept
{
    if (failing_)
        return;
    // Set before calling out; an exception from the callback is swallowed to keep the noexcept
    // promise.
    failing_ = true;
    try {
        if (onFailure)
            onFailure(reason);
    } catch (...) {
    }
}

void Log::writelog(const QString& text) noexcept { writelines(QStringList{text}); }

void Log::writelines(const QStringList& texts) noexcept
{
    if (texts.isEmpty())
        return;
    try {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The time is read once, so every line of this call gets the same stamp and goes to the
        // file of that moment's day, even across midnight.
        const QDateTime now = clock_ ? clock_->now() : QDateTime::currentDateTime();
        const QString path = fileFor(now.date());
        QFile f(path);
        // mkpath recreates a removed folder; Append keeps the day's earlier lines.
        if (!QDir().mkpath(folder_) || !f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            failed(QStringLiteral("Не удается вести журнал работы программы: нет доступа к файлу ") +
                   QDir::toNativeSeparators(path));
            return;
        }
        const QString stamp = now.time().toString(QStringLiteral("hh:mm:ss "));
        QByteArray bytes;
        for (const QString& text : texts) {
            QString line = stamp + text;
            // Line breaks inside a text become blanks so each entry stays one line: "a\r\nb" is
            // logged as "a b".
            line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
            bytes += cp1251::encode(line) + "\r\n";
        }
        if (f.write(bytes) != bytes.size() || !f.flush()) {
            failed(write_failure(path, f, bytes.size()));
            return;
        }
        // Cleared only after the whole batch was written and flushed.
        failing_ = false;
    } catch (...) {
    }
}

} // namespace kvp::util
