/*
 * Shared machinery of the emulated registers. Every property set, read and method call passes
 * through faultFor and then record, which appends a JournalEntry to memory and to the journal
 * file. faultFor makes a dead device raise for everything and otherwise turns the first matching
 * configured fault into an Action. invoke, the read helpers and afterFault carry that Action out.
 * Printed lines go to tape_ for this run and to the tape file, and state travels as a string map,
 * with EmulatedShift writing three keys into it.
 */
#include "fiscal/emulator_core.h"
#include "fiscal/driver_error.h"
#include "util/clock.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <csignal>
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

QString JournalEntry::text() const
{
    switch (kind) {
    case Put: return name + QStringLiteral(" := ") + args;
    case Get: return name + QStringLiteral(" -> ") + result;
    case Call: break;
    }
    return name + QLatin1Char('(') + args + QStringLiteral(") = ") + result;
}

// files_ is declared before faults_, so it is already built when faults_ takes its starting list
// from it.
EmulatorCore::EmulatorCore(QString kind, const QString& work_folder, Clock& clock)
    : files_(std::move(kind), work_folder), clock_(clock), faults_(files_.faults())
{
}

void EmulatorCore::addFault(const EmulatorFault& fault) { faults_.append(fault); }

QStringList EmulatorCore::journalText(bool with_reads) const
{
    QStringList out;
    for (const JournalEntry& e : journal_)
        if (with_reads || e.kind != JournalEntry::Get)
            out << e.text();
    return out;
}

QStringList EmulatorCore::calls() const
{
    QStringList out;
    for (const JournalEntry& e : journal_)
        if (e.kind == JournalEntry::Call)
            out << e.name;
    return out;
}


void EmulatorCore::print(const QString& line)
{
    tape_ << line;
    files_.appendLine(tapeFile(), line);
}

void EmulatorCore::printWrapped(const QString& line, int width)
{
    // a line feed (CR LF, LF or CR) in the string starts a new tape line, as on the device
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) {
        QString text = line;
        // CR LF is collapsed before a lone CR is turned into LF; in the other order "A\r\nB" would
        // print an empty line between A and B. One trailing break is dropped, so "A\n" prints just
        // "A".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        for (const QString& part : text.split(QLatin1Char('\n')))
            printWrapped(part, width);
        return;
    }
    // A width below 1 turns wrapping off. Otherwise the line is cut into width-sized pieces: 100
    // characters at width 48 give lines of 48, 48 and 4.
    if (width < 1 || line.size() <= width) {
        print(line);
        return;
    }
    for (int i = 0; i < line.size(); i += width)
        print(line.mid(i, width));
}

namespace {
// The same format writes and reads the opening time, so a saved shift round-trips to the second.
const QString kShiftTime = QStringLiteral("yyyy-MM-ddThh:mm:ss");
} // namespace

void EmulatedShift::load(const QMap<QString, QString>& state)
{
    // Missing keys read as a closed shift with an invalid time and number 0.
    open = state.value(QStringLiteral("shift_open")) == QLatin1String("1");
    opened_at = QDateTime::fromString(state.value(QStringLiteral("shift_opened_at")), kShiftTime);
    number = state.value(QStringLiteral("shift_number")).toInt();
}

void EmulatedShift::save(QMap<QString, QString>& state) const
{
    state[QStringLiteral("shift_open")] = open ? QStringLiteral("1") : QStringLiteral("0");
    state[QStringLiteral("shift_opened_at")] = opened_at.toString(kShiftTime);
    state[QStringLiteral("shift_number")] = QString::number(number);
}

void EmulatedShift::set(bool is_open, const QDateTime& at)
{
    open = is_open;
    opened_at = at;
    if (open && number == 0)
        number = 1;
}

void EmulatedShift::start(const QDateTime& now)
{
    open = true;
    opened_at = now;
    ++number;
}

bool EmulatedShift::over24h(const QDateTime& now) const
{
    // An invalid opening time never counts; exactly 24 hours (86,400,000 ms) already does.
    return open && opened_at.isValid() && opened_at.msecsTo(now) >= 24LL * 3600 * 1000;
}

QMap<QString, QString> EmulatorCore::loadState()
{
    try {
        return files_.loadState();
    } catch (const kvp::util::EmulatorFileError& e) {
        // refused: the device answers nothing rather than start over as a new register
        dead_ = true;
        // The file error's text replaces the default message, so every later call raises with it.
        dead_message_ = e.text();
        return {};
    }
}

void EmulatorCore::saveState(const QMap<QString, QString>& state) const
{
    try {
        files_.saveState(state);
    } catch (const kvp::util::EmulatorFileError& e) {
        // A failed write reaches the driver's caller as a DriverError, like any other device
        // failure.
        throw DriverError(e.text());
    }
}

QString EmulatorCore::quote(const QString& s)
{
    QString q = s;
    // Backslashes are escaped before quotes, otherwise the backslash added before each quote would
    // be doubled: a"b becomes "a\"b".
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    q.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

void EmulatorCore::record(JournalEntry::Kind kind, const QString& name, const QString& args, const QString& result)
{
    JournalEntry e{kind, name, args, result};
    journal_.append(e);
    files_.appendJournal(clock_, e.text());
}

void EmulatorCore::recordPut(const QString& name, const QString& value)
{
    // Property sets are never matched against faults (matchFaults is false); only a dead device
    // makes them raise.
    faultFor(name, value, false);
    record(JournalEntry::Put, name, value, QString());
}

int EmulatorCore::readInt(const QString& name, int actual)
{
    const Action a = faultFor(name, QString());
    // A fault that skips the call replaces the value read with its code; readText gives the code
    // as digits, readNumber as a double.
    const int v = a.skip ? a.code : actual;
    record(JournalEntry::Get, name, QString(), QString::number(v));
    return v;
}

QString EmulatorCore::readText(const QString& name, const QString& actual)
{
    const Action a = faultFor(name, QString());
    const QString v = a.skip ? QString::number(a.code) : actual;
    record(JournalEntry::Get, name, QString(), quote(v));
    return v;
}

double EmulatorCore::readNumber(const QString& name, double actual)
{
    const Action a = faultFor(name, QString());
    const double v = a.skip ? a.code : actual;
    record(JournalEntry::Get, name, QString(), QString::number(v, 'f', 2));
    return v;
}

EmulatorCore::Action EmulatorCore::faultFor(const QString& name, const QString& args, bool matchFaults)
{
    // Faults are tried in list order and matched to the call name ignoring case. The first one
    // that acts decides the Action; with none, the Action is empty and the call runs normally.
    Action a;
    if (dead_) {
        record(JournalEntry::Call, name, args, QStringLiteral("raised: нет ответа"));
        throw DriverError(dead_message_);
    }
    if (!matchFaults)
        return a;
    for (int i = 0; i < faults_.size(); ++i) {
        EmulatorFault& f = faults_[i];
        if (f.call.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // A skip count lets that many matching calls pass before the fault acts; each passing call
        // uses up one.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        // A busy fault starts its timer at its first hit and answers its code until ms
        // milliseconds have passed; then it is removed and the loop goes on to the next fault.
        if (f.kind == EmulatorFault::Busy) {
            if (!f.since)
                f.since = clock_.now();
            if (f.since->msecsTo(clock_.now()) >= f.ms) {
                // i-- keeps the index on the element that moved into the removed slot.
                faults_.removeAt(i--);
                continue;
            }
            a.skip = true;
            a.code = f.code;
            return a;
        }
        // The fault is copied first because the countdown may remove it from the list. A times of
        // 0 or less never counts down, so such a fault acts on every call.
        const EmulatorFault hit = f;
        if (f.times > 0 && --f.times == 0)
            faults_.removeAt(i);
        switch (hit.kind) {
        case EmulatorFault::Throw:
            record(JournalEntry::Call, name, args, QStringLiteral("raised: ") + hit.message);
            throw DriverError(hit.message);
        case EmulatorFault::NoTape:
            a.no_tape = true;
            return a;
        case EmulatorFault::Lost:
            a.lost = true;
            return a;
        case EmulatorFault::Kill:
            a.kill = true;
            return a;
        case EmulatorFault::Dead:
            a.dead = true;
            return a;
        case EmulatorFault::Answers:
            a.answer = hit.code;
            return a;
        case EmulatorFault::DeadBefore:
            // DeadBefore marks the device dead before the body runs; later calls raise with
            // dead_message_, not with this fault's message.
            dead_ = true;
            record(JournalEntry::Call, name, args, QStringLiteral("raised: нет ответа"));
            throw DriverError(hit.message);
        case EmulatorFault::KillBefore:
            // The call is journalled as killed before SIGKILL ends the process, so the journal
            // file shows where it stopped.
            record(JournalEntry::Call, name, args, QStringLiteral("killed"));
            ::raise(SIGKILL);
            break;
        default:
            // Any other kind answers with its code in place of the body's result.
            a.skip = true;
            a.code = hit.code;
            return a;
        }
    }
    return a;
}

void EmulatorCore::afterFault(const Action& a, const QString& name, const QString& args, int result)
{
    // By now the body has run. kill journals its result and ends the process, and dead makes later
    // calls raise. Every path that returns throws "no answer", so the caller sees a failure for
    // work the device did.
    if (a.kill) {
        record(JournalEntry::Call, name, args, QString::number(result) + QStringLiteral(", killed"));
        ::raise(SIGKILL);
    }
    if (a.dead)
        dead_ = true;
    record(JournalEntry::Call, name, args, QStringLiteral("lost: ") + QString::number(result));
    throw DriverError(QStringLiteral("Нет ответа от устройства"));
}

QString EmulatorCore::valueText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString: return quote(v.toString());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double: return QString::number(v.toDouble(), 'f', 2);
    default: return v.toString();
    }
}

} // namespace kvp::fiscal
