#pragma once
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include "util/namespaces.h"

namespace kvp::util {

class Clock;

// A fault a device emulator plays instead of the device's normal answer.
//   code:   the named call answers the code and does nothing
//   busy:   the named call answers 80 for `ms` milliseconds of the emulator's clock from its first call
//   notape: the named call does its work and answers 64609 (tape missing)
//   throw:  the named call raises a driver exception with `message`
//   lost:   the named call does its work, then raises (the device acted, its answer never came)
//   kill:   the named call does its work, then the process dies at once (SIGKILL); kill_before dies
//           before the call does anything
//   answers: the named call does its work and answers `code` ("NAME answers CODE")
//   dead:   the named call does its work, then the device stops answering: it and every later call, property
//           read or set raises until the emulator is made anew (the next start); dead_before stops it before
//           the named call does anything
// `times` limits how many calls the fault hits (-1 = every call). On a property read a code fault
// replaces the value read (for example ECRMode answering 14). The pinpad emulator plays code and throw.
struct EmulatorFault {
    enum Kind { Code, Busy, NoTape, Throw, Lost, Kill, KillBefore, Dead, DeadBefore, Answers };
    QString call;
    Kind kind = Code;
    int code = 0;
    qint64 ms = 0;
    int times = -1;
    int skip = 0; // calls of that name answered normally before the fault starts
    QString message;
    std::optional<QDateTime> since;

    // The text of a "fault=" line: "NAME CODE [once|xN]", "NAME busy MS", "NAME notape [once|xN]",
    // "NAME throw MESSAGE [once|xN]", "NAME answers CODE [once|xN]", "NAME lost|kill|kill_before|dead|dead_before";
    // a trailing "#N" makes it strike the Nth call of that name. Nothing for a text that is not a fault.
    static std::optional<EmulatorFault> parse(const QString& text);
    static EmulatorFault code_on(const QString& call, int code, int times = -1);
    static EmulatorFault busy(const QString& call, qint64 ms);
    static EmulatorFault no_tape(const QString& call, int times = 1);
    static EmulatorFault raise(const QString& call, const QString& message, int times = -1);
    static EmulatorFault lost(const QString& call, int times = 1);
    static EmulatorFault dead(const QString& call, bool before = false);

private:
    static std::optional<EmulatorFault> parseWords(QStringList words);
};

// A state file that cannot be read or written: the emulated device refuses to work on it.
class EmulatorFileError : public std::runtime_error {
public:
    explicit EmulatorFileError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// The files a device emulator keeps in "fr_emul" of the work folder: its section of the settings file
// "emulator.ini" ("[kind]", "key=value" lines, ";" or "#" start a comment, also after a value), the state
// file "<kind>.state" ("key=value" lines, UTF-8), the tape "<kind>.tape.txt" and the call journal
// "<kind>.journal.txt" (UTF-8 lines).
class EmulatorFiles {
public:
    EmulatorFiles(QString kind, const QString& work_folder);

    QString kind() const { return kind_; }
    QString folder() const { return folder_; }
    QString stateFile() const;
    QString tapeFile() const;
    QString journalFile() const;
    static QString settingsFile(const QString& work_folder);

    // The last value of a key of this kind's section (the fallback when it is missing or empty); every
    // value of a key in file order.
    QString setting(const QString& key, const QString& fallback = QString()) const;
    int settingInt(const QString& key, int fallback) const;
    QStringList settings(const QString& key) const { return settings_.value(key.toLower()); }
    // The "fault=" lines of the section that parse.
    QList<EmulatorFault> faults() const;

    // The saved state; empty for a device never used (no state file). A state file that is there but cannot
    // be read, or holds nothing (a write that failed half-way), is refused: EmulatorFileError, never a new
    // device with no shift and no money.
    QMap<QString, QString> loadState() const;
    // Writes the state in one piece; a write that fails (a full disk) keeps the old file and throws
    // EmulatorFileError.
    void saveState(const QMap<QString, QString>& state) const;
    // Appends a line to a file of the emulator (the tape, the journal); the journal's lines are timestamped.
    void appendLine(const QString& file, const QString& line) const;
    void appendJournal(const Clock& clock, const QString& line) const;

private:
    QString kind_;
    QString folder_;
    QMap<QString, QStringList> settings_; // key -> values, in file order
};

} // namespace kvp::util
