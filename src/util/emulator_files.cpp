/*
 * Reads a device emulator's section of emulator.ini, turns its fault lines into EmulatorFault
 * values, and keeps the emulator's state, tape and journal files under fr_emul. The constructor
 * loads the section once into settings_, so setting, settingInt, settings and faults read that
 * copy and never see later edits to the file. parse peels off a trailing "#N" and leaves the kind
 * to parseWords, which decides it by the second word. saveState writes key=value lines through a
 * checked rename, and loadState refuses a file that is there but unreadable or yields no entries.
 */
#include "util/emulator_files.h"
#include "util/clock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <unistd.h>
#include "util/namespaces.h"

namespace kvp::util {

namespace {
// "once" or "xN": the number of calls; nothing when the word is not a count.
std::optional<int> count_word(const QString& word)
{
    // "once" is 1 and "x3" is 3, in any letter case; "x0", "x-1" and other words give nothing.
    const QString t = word.toLower();
    if (t == QLatin1String("once"))
        return 1;
    if (t.startsWith(QLatin1Char('x'))) {
        bool ok = false;
        const int n = t.mid(1).toInt(&ok);
        if (ok && n >= 1)
            return n;
    }
    return std::nullopt;
}
} // namespace

std::optional<EmulatorFault> EmulatorFault::parse(const QString& text)
{
    QStringList w = text.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // "#N": the fault strikes the Nth call of that name
    int skip = 0;
    // A trailing "#N" becomes skip N-1, so "#3" lets two calls pass; "#0" or a non-number after
    // "#" rejects the line.
    if (!w.isEmpty() && w.last().startsWith(QLatin1Char('#'))) {
        bool ok = false;
        skip = w.takeLast().mid(1).toInt(&ok) - 1;
        if (!ok || skip < 0)
            return std::nullopt;
    }
    // A name and a kind word are needed before the kind decides the rest.
    if (w.size() < 2)
        return std::nullopt;
    std::optional<EmulatorFault> r = parseWords(w);
    if (r)
        r->skip = skip;
    return r;
}

std::optional<EmulatorFault> EmulatorFault::parseWords(QStringList w)
{
    EmulatorFault f;
    f.call = w[0];
    const QString what = w[1].toLower();
    bool ok = false;
    if (what == QLatin1String("throw")) {
        f.kind = Throw;
        // Only a last word that reads as a count is taken off, so "Print throw x2" gives times 2
        // and the default message.
        if (w.size() > 2) {
            if (auto n = count_word(w.last())) {
                f.times = *n;
                w.removeLast();
            }
        }
        f.message = w.mid(2).join(QLatin1Char(' '));
        if (f.message.isEmpty())
            f.message = QStringLiteral("Ошибка драйвера");
        return f;
    }
    // The dead, lost and kill kinds read no words after the kind, and parsed this way they always
    // hit one call.
    if (what == QLatin1String("dead") || what == QLatin1String("dead_before"))
        return dead(f.call, what == QLatin1String("dead_before"));
    if (what == QLatin1String("lost") || what == QLatin1String("kill") || what == QLatin1String("kill_before")) {
        f.kind = what == QLatin1String("lost") ? Lost : what == QLatin1String("kill") ? Kill : KillBefore;
        f.times = 1;
        f.message = QStringLiteral("Нет ответа от устройства");
        return f;
    }
    if (what == QLatin1String("busy")) {
        if (w.size() < 3)
            return std::nullopt;
        f.kind = Busy;
        f.code = 80;
        // Words after the milliseconds are not read, and busy keeps times at -1.
        f.ms = w[2].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return f;
    }
    int next = 2;
    if (what == QLatin1String("answers")) {
        if (w.size() < 3)
            return std::nullopt;
        f.kind = Answers;
        f.code = w[2].toInt(&ok);
        if (!ok)
            return std::nullopt;
        next = 3;
    } else if (what == QLatin1String("notape")) {
        f.kind = NoTape;
        f.code = 64609;
    } else {
        // Any other second word must be the code itself, as in "Print 80 x3"; a non-number rejects
        // the line.
        f.kind = Code;
        f.code = w[1].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // At most one count word may follow: "Print 80 x3 more" and "Print 80 later" are both
    // rejected.
    if (next < w.size()) {
        const auto n = count_word(w[next]);
        if (!n || next + 1 < w.size())
            return std::nullopt;
        f.times = *n;
    }
    return f;
}

// The factories set call, kind and the fields that kind uses, with the same codes 80 and 64609 as
// parseWords; skip stays 0 and since stays unset.
EmulatorFault EmulatorFault::code_on(const QString& call, int code, int times)
{
    EmulatorFault f;
    f.call = call;
    f.kind = Code;
    f.code = code;
    f.times = times;
    return f;
}

EmulatorFault EmulatorFault::busy(const QString& call, qint64 ms)
{
    EmulatorFault f;
    f.call = call;
    f.kind = Busy;
    f.code = 80;
    f.ms = ms;
    return f;
}

EmulatorFault EmulatorFault::no_tape(const QString& call, int times)
{
    EmulatorFault f;
    f.call = call;
    f.kind = NoTape;
    f.code = 64609;
    f.times = times;
    return f;
}

EmulatorFault EmulatorFault::raise(const QString& call, const QString& message, int times)
{
    EmulatorFault f;
    f.call = call;
    f.kind = Throw;
    f.message = message;
    f.times = times;
    return f;
}

EmulatorFault EmulatorFault::lost(const QString& call, int times)
{
    EmulatorFault f;
    f.call = call;
    f.kind = Lost;
    f.times = times;
    f.message = QStringLiteral("Нет ответа от устройства");
    return f;
}

EmulatorFault EmulatorFault::dead(const QString& call, bool before)
{
    EmulatorFault f;
    f.call = call;
    f.kind = before ? DeadBefore : Dead;
    f.times = 1;
    f.message = QStringLiteral("Нет ответа от устройства");
    return f;
}

EmulatorFiles::EmulatorFiles(QString kind, const QString& work_folder)
    : kind_(std::move(kind)), folder_(QDir(work_folder).filePath(QStringLiteral("fr_emul")))
{
    // The folder is made even when there is no settings file; a missing or unreadable file leaves
    // every setting unset.
    QDir().mkpath(folder_);
    QFile f(settingsFile(work_folder));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QString section;
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Section names are lower-cased and compared with kind_ as given, so only a section
            // equal to a lower-case kind is kept.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || section != kind_)
            continue;
        QString value = line.mid(eq + 1);
        // a comment after the value: " ;" or " #" (a fault's "#N" has no blank before its number)
        static const QRegularExpression comment(QStringLiteral("\\s[;#]\\D.*$|\\s[;#]$"));
        value.remove(comment);
        // Keys are lower-cased, and a repeated key keeps every value in order, which is how
        // several fault lines live side by side.
        settings_[line.left(eq).trimmed().toLower()].append(value.trimmed());
    }
}

QString EmulatorFiles::stateFile() const { return QDir(folder_).filePath(kind_ + QStringLiteral(".state")); }
QString EmulatorFiles::tapeFile() const { return QDir(folder_).filePath(kind_ + QStringLiteral(".tape.txt")); }
QString EmulatorFiles::journalFile() const { return QDir(folder_).filePath(kind_ + QStringLiteral(".journal.txt")); }
QString EmulatorFiles::settingsFile(const QString& work_folder)
{
    return QDir(work_folder).filePath(QStringLiteral("fr_emul/emulator.ini"));
}

QString EmulatorFiles::setting(const QString& key, const QString& fallback) const
{
    const QStringList v = settings_.value(key.toLower());
    // Only the last value counts; an empty last value gives the fallback even when an earlier one
    // is set.
    return v.isEmpty() || v.last().isEmpty() ? fallback : v.last();
}

int EmulatorFiles::settingInt(const QString& key, int fallback) const
{
    bool ok = false;
    const int v = setting(key).toInt(&ok);
    // A missing value or one that is not an integer gives the fallback.
    return ok ? v : fallback;
}

QList<EmulatorFault> EmulatorFiles::faults() const
{
    QList<EmulatorFault> out;
    // Lines that do not parse are dropped without a message.
    for (const QString& line : settings(QStringLiteral("fault")))
        if (auto f = EmulatorFault::parse(line))
            out.append(*f);
    return out;
}

QMap<QString, QString> EmulatorFiles::loadState() const
{
    QMap<QString, QString> m;
    QFile f(stateFile());
    if (!f.exists())
        return m;
    if (!f.open(QIODevice::ReadOnly))
        throw EmulatorFileError(QStringLiteral("Файл состояния ") + stateFile() + QStringLiteral(" не читается: ") + f.errorString());
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        // A value is everything after the first "="; lines with no key (eq 0) or no "=" are
        // skipped, including the empty one after the final newline.
        if (eq > 0)
            m.insert(line.left(eq), line.mid(eq + 1));
    }
    if (m.isEmpty())
        throw EmulatorFileError(QStringLiteral("Файл состояния ") + stateFile() + QStringLiteral(" пуст или поврежден."));
    return m;
}

void EmulatorFiles::saveState(const QMap<QString, QString>& state) const
{
    QByteArray out;
    for (auto it = state.begin(); it != state.end(); ++it) {
        QString v = it.value();
        // A newline would split the entry on reading, so it becomes a blank; entries come out in
        // key order.
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += (it.key() + QLatin1Char('=') + v + QLatin1Char('\n')).toUtf8();
    }
    // the new state is written beside the old one, checked whole on the disk, and only then takes its name
    const QString target = stateFile();
    const QString next = target + QStringLiteral(".new");
    QFile f(next);
    // fsync runs before the size check and the rename, so the rename happens only after the bytes
    // have reached the disk.
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size() && f.flush()
              && ::fsync(f.handle()) == 0;
    const QString error = f.errorString();
    f.close();
    // On POSIX, std::rename replaces the old file in one step; until then a reader still finds the
    // old, complete state.
    ok = ok && QFileInfo(next).size() == out.size() && std::rename(QFile::encodeName(next).constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok) {
        // On any failure the partial .new file is removed and the old state file stays as it was.
        QFile::remove(next);
        throw EmulatorFileError(QStringLiteral("Не удалось записать файл состояния ") + target + QStringLiteral(": ") + error);
    }
}

void EmulatorFiles::appendLine(const QString& file, const QString& line) const
{
    QFile f(file);
    // A file that will not open loses the line silently, with no exception.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(line.toUtf8() + '\n');
}

void EmulatorFiles::appendJournal(const Clock& clock, const QString& line) const
{
    // Each journal line starts with the clock's local time to the millisecond, followed by a
    // blank.
    appendLine(journalFile(), clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + line);
}

} // namespace kvp::util
