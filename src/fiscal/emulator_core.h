#pragma once
#include <QVariant>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include "util/emulator_files.h"
#include "fiscal/namespaces.h"

namespace kvp::util {
class Clock;
}

namespace kvp::fiscal {

// One recorded driver call: a property set, a property read or a method call.
struct JournalEntry {
    enum Kind { Put, Get, Call };
    Kind kind = Call;
    QString name;
    QString args;   // method arguments as written, or the value set
    QString result; // method result, the value read, or "raised: message"
    // "Mode := 1", "ECRMode -> 8", "OpenCheck() = 0", "AddFreeField(1, 1, 1, 1, 0, \"ИНН\") = 0"
    QString text() const;
};

// The faults an emulator plays (util::EmulatorFault): code, busy, notape, throw, lost, kill, answers, dead.
using EmulatorFault = kvp::util::EmulatorFault;

// The shift every emulated register keeps: open or not, since when, its number; in the state file
// as "shift_open", "shift_opened_at" and "shift_number".
struct EmulatedShift {
    bool open = false;
    QDateTime opened_at;
    int number = 0;

    void load(const QMap<QString, QString>& state);
    void save(QMap<QString, QString>& state) const;
    // The shift as a test or a person sets it up (an open shift gets number 1 at the least).
    void set(bool is_open, const QDateTime& at);
    // Opens the next shift at `now`.
    void start(const QDateTime& now);
    // Open for 24 hours or more at `now`.
    bool over24h(const QDateTime& now) const;
};

// What the three emulators share: the folder "fr_emul" in the work folder with the settings file
// "emulator.ini" (sections [prim], [atol], [shtrih]), and per device kind the state file
// "<kind>.state", the tape "<kind>.tape.txt" (UTF-8, what the device printed) and the call journal
// "<kind>.journal.txt"; the faults in play; the clock every time-dependent answer uses.
class EmulatorCore {
public:
    EmulatorCore(QString kind, const QString& work_folder, Clock& clock);

    QString kind() const { return files_.kind(); }
    Clock& clock() const { return clock_; }
    QString folder() const { return files_.folder(); }
    QString stateFile() const { return files_.stateFile(); }
    QString tapeFile() const { return files_.tapeFile(); }
    QString journalFile() const { return files_.journalFile(); }
    static QString settingsFile(const QString& work_folder) { return kvp::util::EmulatorFiles::settingsFile(work_folder); }

    // A "key=value" of this kind's section of the settings file.
    QString setting(const QString& key, const QString& fallback = QString()) const { return files_.setting(key, fallback); }
    int settingInt(const QString& key, int fallback) const { return files_.settingInt(key, fallback); }

    void addFault(const EmulatorFault& fault);
    void clearFaults() { faults_.clear(); }

    const QList<JournalEntry>& journal() const { return journal_; }
    void clearJournal() { journal_.clear(); }
    // The journal as text lines; reads of properties only when asked.
    QStringList journalText(bool with_reads = false) const;
    // Names of the methods called, in order.
    QStringList calls() const;

    // Lines printed since this emulator was created (the tape file holds every run).
    const QStringList& tape() const { return tape_; }
    void clearTape() { tape_.clear(); }
    void print(const QString& line);
    // Prints a line, continuing on the next tape lines when it is wider than the device.
    void printWrapped(const QString& line, int width);

    // The saved state; a state file that cannot be read leaves the device dead (it answers nothing until it
    // is made anew), never a new register with no shift and no money.
    QMap<QString, QString> loadState();
    // Writes the state; a write that fails keeps the old file and the call fails (raises).
    void saveState(const QMap<QString, QString>& state) const;

    // Records a property set.
    void recordPut(const QString& name, const QString& value);
    // The device stopped answering (a `dead` fault struck): every call raises.
    bool isDead() const { return dead_; }
    // A property read: the value actually read (a fault may replace it).
    int readInt(const QString& name, int actual);
    QString readText(const QString& name, const QString& actual);
    double readNumber(const QString& name, double actual);
    // A method call: faults first, then the body; the call is journalled with its result.
    template <typename Body>
    int invoke(const QString& name, const QString& args, Body body)
    {
        const Action a = faultFor(name, args);
        int result;
        if (a.skip)
            result = a.code;
        else {
            result = body();
            if (a.no_tape && result == 0)
                result = 64609;
            if (a.answer)
                result = *a.answer;
        }
        if (a.lost || a.kill || a.dead)
            afterFault(a, name, args, result);
        record(JournalEntry::Call, name, args, QString::number(result));
        return result;
    }

    static QString quote(const QString& s);
    // A property value as the call journal writes it: texts quoted, flags true/false, numbers with 2 decimals.
    static QString valueText(const QVariant& v);

private:
    struct Action {
        bool skip = false;
        int code = 0;
        bool no_tape = false;
        bool lost = false;
        bool kill = false;
        bool dead = false;
        std::optional<int> answer;
    };
    [[noreturn]] void afterFault(const Action& a, const QString& name, const QString& args, int result);
    Action faultFor(const QString& name, const QString& args, bool matchFaults = true);
    void record(JournalEntry::Kind kind, const QString& name, const QString& args, const QString& result);
    kvp::util::EmulatorFiles files_;
    Clock& clock_;
    QList<EmulatorFault> faults_;
    QList<JournalEntry> journal_;
    QStringList tape_;
    bool dead_ = false;
    QString dead_message_ = QStringLiteral("Нет ответа от устройства");
};

} // namespace kvp::fiscal
