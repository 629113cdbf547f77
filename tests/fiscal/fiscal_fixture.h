/*
 * Builds a test bench around one fiscal register session. A temporary work folder, a manual clock,
 * a log kept in that folder and scripted dialogs feed a FiscalRegisterSession, whose printer is
 * then checked for each of the three emulator kinds. The constructor fixes the settings and opens
 * a shift an hour before the clock's time. When asked, it also connects and then clears what the
 * connection recorded. The readers expose the emulator core's calls, journal and tape, the log
 * file and the dialogs, so a test drives the printer and then inspects those records. tape_matches
 * compares a tape with expected lines and allows one wildcard per line.
 */
#pragma once
#include "test_doubles.h"
#include "fiscal/atol_emulator.h"
#include "fiscal/fiscal_printer.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/prim_emulator.h"
#include "fiscal/shtrih_emulator.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

using namespace kvp::fiscal;
using namespace kvp::util;

// Lets GoogleTest show a QString in failure messages as quoted text rather than as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A work folder with the emulator of one device kind, a stopped clock, a scripted cashier and the log.
struct FiscalBench {
    // driver picks the device kind, using the numbers fr_driver_from_name returns. A non-empty
    // emulator_ini is written to fr_emul/emulator.ini in the work folder before the printer is
    // taken from the session.
    explicit FiscalBench(int driver, bool connect = true, const QString& emulator_ini = QString())
        : clock(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0))), log(dir.filePath(QStringLiteral("log")), &clock)
    {
        if (!emulator_ini.isEmpty()) {
            QDir().mkpath(dir.filePath(QStringLiteral("fr_emul")));
            QFile f(dir.filePath(QStringLiteral("fr_emul/emulator.ini")));
            f.open(QIODevice::WriteOnly);
            f.write(emulator_ini.toUtf8());
        }
        settings.fr_driver = driver;
        settings.fr_port = QStringLiteral("COM1");
        settings.fr_password = QStringLiteral("30");
        settings.receipt_header = QStringLiteral("ООО Тест");
        settings.cur_oper_name = QStringLiteral("Иванова");
        settings.work_folder = dir.path();
        printer = session.printer();
        prim = dynamic_cast<PrimEmulator*>(printer->prim());
        atol = dynamic_cast<AtolEmulator*>(printer->atol());
        shtrih = dynamic_cast<ShtrihEmulator*>(printer->shtrih());
        // Every emulator starts with an open shift one hour old, so connecting does not meet the
        // code 21 that the connection test gets from a day-old shift.
        const QDateTime hour_ago = clock.now().addSecs(-3600);
        if (prim)
            prim->setShift(true, hour_ago);
        if (atol)
            atol->setShift(true, hour_ago);
        if (shtrih)
            shtrih->setShift(true, hour_ago);
        // reset() drops the connection's calls, journal and tape, so a test sees only what it
        // causes itself. With connect false they stay, for the connection tests to inspect.
        if (connect) {
            state.fr_connected = printer->fr_connect() == 0;
            reset();
        }
    }

    // Each emulator pointer is null unless the printer's device of that kind is that emulator
    // class. The first non-null one in prim, atol, shtrih order wins. With none, every reader
    // below returns an empty list.
    EmulatorCore* core()
    {
        if (prim) return &prim->core();
        if (atol) return &atol->core();
        if (shtrih) return &shtrih->core();
        return nullptr;
    }
    // Forgets what was recorded so far (journal, tape, dialogs).
    void reset()
    {
        if (EmulatorCore* c = core()) {
            c->clearJournal();
            c->clearTape();
        }
        dialogs.clear();
    }
    QStringList calls() { return core() ? core()->calls() : QStringList(); }
    QStringList journal() { return core() ? core()->journalText() : QStringList(); }
    QStringList tape() { return core() ? core()->tape() : QStringList(); }
    // Reads today's log file, decodes it from code page 1251 and splits it on CRLF, skipping empty
    // lines. A file that cannot be opened yields an empty list.
    QStringList logLines() const
    {
        QFile f(log.todayFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString& l : cp1251::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << l.mid(9); // without "hh:mm:ss "
        return out;
    }
    // Puts of one property, in order.
    QStringList puts(const QString& name)
    {
        // Only journal entries of kind Put with exactly this name count, so the result lists the
        // values set for that property in call order.
        QStringList out;
        if (EmulatorCore* c = core())
            for (const JournalEntry& e : c->journal())
                if (e.kind == JournalEntry::Put && e.name == name)
                    out << e.args;
        return out;
    }

    // Declared before log, which takes its file path from this folder, so it is built first. The
    // folder and the files in it are removed together with the bench.
    QTemporaryDir dir;
    ManualClock clock;
    Log log;
    ScriptedDialogs dialogs;
    // The one working state: the register's settings and its state.
    WorkingState settings;
    // A reference, not a copy, so state.fr_connected and settings.fr_port name one object.
    WorkingState& state = settings;
    // Built after the members it receives, in declaration order. The settings fields assigned in
    // the constructor body are set only after this construction.
    FiscalRegisterSession session{settings, log, clock, dialogs};
    PrimEmulator* prim = nullptr;
    AtolEmulator* atol = nullptr;
    ShtrihEmulator* shtrih = nullptr;
    FiscalPrinter* printer = nullptr;
};

// Expected tape lines; a "*" in an expected line stands for any text.
inline bool tape_matches(const QStringList& tape, const QStringList& expected, QString* why)
{
    for (int i = 0; i < std::max(tape.size(), expected.size()); ++i) {
        const QString t = i < tape.size() ? tape[i] : QStringLiteral("<none>");
        const QString e = i < expected.size() ? expected[i] : QStringLiteral("<none>");
        bool ok = t == e;
        // Only the first "*" is a wildcard: the line must start with the text before it and end
        // with the text after it, and the two parts may not overlap. For example, "ФП *" matches
        // "ФП 12" but not "ФП".
        const int star = e.indexOf(QLatin1Char('*'));
        if (star >= 0) {
            const QString before = e.left(star), after = e.mid(star + 1);
            ok = t.size() >= before.size() + after.size() && t.startsWith(before) && t.endsWith(after);
        }
        if (!ok) {
            *why = QStringLiteral("line %1: got \"%2\", expected \"%3\"").arg(i + 1).arg(t, e);
            return false;
        }
    }
    return true;
}
