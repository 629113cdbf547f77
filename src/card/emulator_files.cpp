/*
 * Parses the "fault=" lines for emulators and handles an emulator's files under "fr_emul". The
 * constructor reads this kind's section of emulator.ini once into a map from lowercased key to
 * every value in file order; setting, settings and faults read only that map. loadState, saveState
 * and appendJournal open their files afresh on each call, so the state seen is whatever the file
 * holds at that moment.
 */
#include "card/emulator_files.h"
#include "util/clock.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include "card/namespaces.h"

namespace kvp::card {

namespace {
// "once" or "xN" at the end of a fault line: the number of calls; nothing when the word is not a count.
std::optional<int> count_word(const QString& word)
{
    // For example "x3" gives 3 and "ONCE" gives 1, while "x0", "x-2" and "3" give nothing.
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
    // Words are split on any run of whitespace, so "NFun  2 once" gives ["NFun", "2", "once"];
    // fewer than two words is no fault.
    QStringList w = text.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (w.size() < 2)
        return std::nullopt;
    EmulatorFault f;
    f.call = w[0];
    // In a throw line the last word is taken as a count only when there are more than two words
    // and it parses as one; otherwise it stays part of the message. "Clear throw no link x2" gives
    // message "no link", hit twice.
    if (w[1].toLower() == QLatin1String("throw")) {
        f.kind = Throw;
        if (w.size() > 2) {
            if (auto n = count_word(w.last())) {
                f.times = *n;
                w.removeLast();
            }
        }
        f.message = w.mid(2).join(QLatin1Char(' '));
        // A bare "NAME throw" still raises, with a default message.
        if (f.message.isEmpty())
            f.message = QStringLiteral("Ошибка сервера пинпада");
        return f;
    }
    bool ok = false;
    f.kind = Code;
    f.code = w[1].toInt(&ok);
    // A code line is the name, an integer code and at most one count word. "NFun 4000 x2" gives
    // code 4000 hit twice, while "NFun abc" and "NFun 1 2 3" are rejected.
    if (!ok || w.size() > 3)
        return std::nullopt;
    if (w.size() == 3) {
        const auto n = count_word(w[2]);
        if (!n)
            return std::nullopt;
        f.times = *n;
    }
    return f;
}

// kind keeps its default, Code.
EmulatorFault EmulatorFault::code_on(const QString& call, int code, int times)
{
    EmulatorFault f;
    f.call = call;
    f.code = code;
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

EmulatorFiles::EmulatorFiles(QString kind, const QString& work_folder)
    : kind_(std::move(kind)), folder_(QDir(work_folder).filePath(QStringLiteral("fr_emul")))
{
    // The fr_emul folder is created so the state and journal files can be written later. A missing
    // settings file just leaves the settings empty.
    QDir().mkpath(folder_);
    QFile f(settingsFile(work_folder));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QString section;
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // Section names are trimmed and lowercased before they are compared with kind_, so "[
        // Pinpad ]" matches the kind "pinpad".
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines before any section, in another kind's section, or with no '=' are skipped.
        if (eq < 0 || section != kind_)
            continue;
        QString value = line.mid(eq + 1);
        // a comment after the value: " ;" or " #"
        static const QRegularExpression comment(QStringLiteral("\\s[;#].*$"));
        value.remove(comment);
        // Each occurrence of a key is appended, so repeated keys such as "fault" keep every value
        // in order.
        settings_[line.left(eq).trimmed().toLower()].append(value.trimmed());
    }
}

QString EmulatorFiles::stateFile() const { return QDir(folder_).filePath(kind_ + QStringLiteral(".state")); }
QString EmulatorFiles::journalFile() const { return QDir(folder_).filePath(kind_ + QStringLiteral(".journal.txt")); }
QString EmulatorFiles::settingsFile(const QString& work_folder)
{
    return QDir(work_folder).filePath(QStringLiteral("fr_emul/emulator.ini"));
}

QString EmulatorFiles::setting(const QString& key, const QString& fallback) const
{
    const QStringList v = settings_.value(key.toLower());
    // An empty last value counts as unset and gives the fallback, even when earlier lines set the
    // key.
    return v.isEmpty() || v.last().isEmpty() ? fallback : v.last();
}

QList<EmulatorFault> EmulatorFiles::faults() const
{
    QList<EmulatorFault> out;
    for (const QString& line : settings(QStringLiteral("fault")))
        if (auto f = EmulatorFault::parse(line))
            out.append(*f);
    return out;
}

QMap<QString, QString> EmulatorFiles::loadState() const
{
    QMap<QString, QString> m;
    QFile f(stateFile());
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // eq > 0 skips lines with no '=' or an empty key. The value keeps everything after the
        // first '=', including further '=' signs.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            m.insert(line.left(eq), line.mid(eq + 1));
    }
    return m;
}

void EmulatorFiles::saveState(const QMap<QString, QString>& state) const
{
    // QSaveFile writes to a temporary file and replaces the state file only on commit(), so a stop
    // mid-write leaves the old state whole. If the file cannot be opened, nothing is saved and no
    // error is given.
    QSaveFile f(stateFile());
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (auto it = state.begin(); it != state.end(); ++it) {
        QString v = it.value();
        // Each entry is one line, so newlines in a value become spaces; loadState would otherwise
        // split it.
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        f.write((it.key() + QLatin1Char('=') + v + QLatin1Char('\n')).toUtf8());
    }
    f.commit();
}

void EmulatorFiles::appendJournal(const Clock& clock, const QString& line) const
{
    QFile f(journalFile());
    // The file is opened in append mode for each line, and a line is dropped without notice when
    // it cannot be opened. The timestamp comes from the given clock, not the system time.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + line).toUtf8() + '\n');
}

} // namespace kvp::card
