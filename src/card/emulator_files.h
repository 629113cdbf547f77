#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include "card/namespaces.h"

namespace kvp::util {
class Clock;
}


namespace kvp::card {

// A fault the pinpad emulator plays instead of the server's normal answer: the named call answers
// `code` and does nothing, or raises with `message`. `times` limits how many calls it hits (-1 = every
// call). The text of a "fault=" line: "NAME CODE [once|xN]" or "NAME throw TEXT [once|xN]".
struct EmulatorFault {
    enum Kind { Code, Throw };
    QString call;
    Kind kind = Code;
    int code = 0;
    int times = -1;
    QString message;

    static std::optional<EmulatorFault> parse(const QString& text);
    static EmulatorFault code_on(const QString& call, int code, int times = -1);
    static EmulatorFault raise(const QString& call, const QString& message, int times = -1);
};

// The files an emulator keeps in "fr_emul" of the work folder: one section of the settings file
// "emulator.ini" ("[kind]", "key=value" lines, ";" or "#" start a comment), the state file
// "<kind>.state" ("key=value" lines, UTF-8) and the call journal "<kind>.journal.txt" (timestamped
// lines, UTF-8).
class EmulatorFiles {
public:
    EmulatorFiles(QString kind, const QString& work_folder);

    QString folder() const { return folder_; }
    QString stateFile() const;
    QString journalFile() const;
    static QString settingsFile(const QString& work_folder);

    // The last value of a key of this kind's section; every value of a key in file order.
    QString setting(const QString& key, const QString& fallback = QString()) const;
    QStringList settings(const QString& key) const { return settings_.value(key.toLower()); }
    // The "fault=" lines of the section that parse.
    QList<EmulatorFault> faults() const;

    QMap<QString, QString> loadState() const;
    void saveState(const QMap<QString, QString>& state) const;
    void appendJournal(const Clock& clock, const QString& line) const;

private:
    QString kind_;
    QString folder_;
    QMap<QString, QStringList> settings_;
};

} // namespace kvp::card
