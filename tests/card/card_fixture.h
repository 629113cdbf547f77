/*
 * Test bench shared by the card tests. It builds, in a temporary folder, a stopped clock, a daily
 * log, an emulated pinpad and a private copy of the schema database, then wires the card journal
 * and the pinpad operations to one attachment of that database. Tests drive ops, then inspect the
 * database through value and count, the emulator through factory, and the written log through
 * logLines.
 */
#pragma once
#include "test_doubles.h"
#include "card/card_operation_journal.h"
#include "card/pinpad_emulator.h"
#include "card/pinpad_operations.h"
#include "card/pos_terminal_commands.h"
#include "card/unrecorded_purchases.h"
#include "db/database.h"
#include "db/query.h"
#include "test_database.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace kvp::card;
using namespace kvp::db;
using namespace kvp::util;

// Gives gtest a printer for QString, so a failed comparison shows the text in quotes instead of
// raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A work folder with the pinpad emulator (and optionally its emulator.ini), a stopped clock, the daily
// log, and a fresh copy of the schema database with the card operations wired to it.
struct CardBench {
    explicit CardBench(const QString& emulator_ini = QString())
        : clock(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0))), log(dir.filePath(QStringLiteral("log")), &clock)
    {
        if (!emulator_ini.isEmpty()) {
            QDir().mkpath(dir.filePath(QStringLiteral("fr_emul")));
            QFile f(dir.filePath(QStringLiteral("fr_emul/emulator.ini")));
            f.open(QIODevice::WriteOnly);
            f.write(emulator_ini.toUtf8());
        }
        // The counter is shared by every bench in the process, so each bench gets its own file,
        // card1.fdb, card2.fdb and so on, and no test sees another test's rows.
        static int copies = 0;
        const TestDatabase& t = TestDatabase::shared(false);
        path = t.freshCopy(QStringLiteral("card%1.fdb").arg(++copies));
        db = open();
        factory = std::make_unique<kvp::card::PinpadEmulatorFactory>(dir.path(), clock);
        journal = std::make_unique<kvp::card::DbCardOperationJournal>(*db);
        // ops holds references to db, factory and journal; members are destroyed in reverse order,
        // so ops goes first and never outlives what it refers to.
        ops = std::make_unique<kvp::card::PinpadOperations>(*db, log, *factory, *journal,
                                                            kvp::card::CardContext{QStringLiteral("0101"), QStringLiteral("2")});
    }

    // Another attachment to the same database (another desk, or the program after a restart).
    std::unique_ptr<Database> open() const
    {
        auto d = std::make_unique<Database>();
        d->attach(path, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        return d;
    }

    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(*db, sql, params); }
    int count(const QString& table) { return value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

    // The log lines without their "hh:mm:ss ".
    QStringList logLines() const
    {
        QFile f(log.todayFile());
        // With no file yet, for instance right after clearLog, the result is an empty list.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        // The file is decoded as cp1251 and split on CRLF; empty lines are skipped.
        for (const QString& l : cp1251::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << l.mid(9);
        return out;
    }
    void clearLog() { QFile::remove(log.todayFile()); }

    // A purchase committed with its visit.
    qint64 committedPurchase(Money amount)
    {
        qint64 id = 0;
        // EXPECT rather than ASSERT: after a failed purchase the test goes on, and the returned id
        // is whatever the call left in it.
        EXPECT_EQ(ops->pinpad_purchase(amount, db->entry(), &id), 0);
        db->entry().commit();
        return id;
    }

    QTemporaryDir dir;
    ManualClock clock;
    Log log;
    QString path;
    std::unique_ptr<Database> db;
    std::unique_ptr<kvp::card::PinpadEmulatorFactory> factory;
    std::unique_ptr<kvp::card::DbCardOperationJournal> journal;
    std::unique_ptr<kvp::card::PinpadOperations> ops;
};
