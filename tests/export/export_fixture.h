/*
 * Gives each export test its own copy of the test database, a temporary work folder with a log in
 * it, and a manual clock set to 06.10.2024 10:00. It also supplies helpers that insert services,
 * formats and payments through bound queries, each committed at once. Tests seed rows with
 * service, format and payment, call run to export the payments of day() into the work folder, then
 * check the outcome with read, expFiles, value and logText. SetUp makes the database copy and the
 * log; TearDown drops the database. The python helper runs an external reader over the written
 * files.
 */
#pragma once
#include "test_doubles.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "export/registry_export.h"
#include "test_database.h"
#include "test_doubles.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

using namespace kvp::db;
using namespace kvp::exporting;
using namespace kvp::util;

// A fresh database from the schema, a work folder and a clock standing at 06.10.2024 10:00 for every
// test; helpers that store services, formats and payments the way the workstation stores them.
class ExportFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        // The static counter gives every SetUp a distinct copy name (export1.fdb, export2.fdb,
        // ...), so no two tests in the process share a database file.
        static std::atomic<int> n{0};
        db_ = std::make_unique<Database>();
        db_->attach(TestDatabase::shared(false).freshCopy(QStringLiteral("export%1.fdb").arg(++n)),
                    QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // The log takes the manual clock, and logText later reads back the file that the log names
        // for today.
        log_ = std::make_unique<Log>(work_.filePath(QStringLiteral("log")), &clock_);
    }
    // The database is reset here, so its attachment closes before the fixture's other members are
    // destroyed.
    void TearDown() override { db_.reset(); }

    // Payments default to this date and run exports it; it is one day before the clock's date.
    QDate day() const { return QDate(2024, 10, 5); }

    // Each statement is committed on its own, so later queries and any second attachment opened by
    // a test see the rows.
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        Query q(db_->main(), sql);
        DbUtils::bindMap(q, params);
        q.execute();
        db_->main().commit();
    }
    // The tests compare a null column against an empty string.
    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(*db_, sql, params); }

    // A payable service with its commission service "K" + kod (whose DEBET is `debet`).
    void service(const QString& kod, const QString& name, QVariant rsId, const QString& debet = QString(), int useLs = 1)
    {
        // The payable row points KOD_K at its commission service and carries the format's RS_ID; a
        // null rsId leaves the service with no format of its own.
        exec(QStringLiteral("insert into service (kod_srv, prim, is_k, kod_k, use_ls, rs_id) values (:k, :p, '0', :kk, :u, :rs)"),
             {{"k", kod}, {"p", name}, {"kk", "K" + kod}, {"u", useLs}, {"rs", rsId}});
        // The commission row is marked IS_K '1'; an empty debet is stored as null rather than as
        // an empty string.
        exec(QStringLiteral("insert into service (kod_srv, prim, is_k, debet, use_ls) values (:k, :p, '1', :d, :u)"),
             {{"k", "K" + kod}, {"p", "Комиссия " + name}, {"d", debet.isEmpty() ? QVariant() : QVariant(debet)}, {"u", useLs}});
    }

    // A format: RS_ID and any RS columns (RS_FMT, RS_FN, RS_PRM ...).
    void format(int id, const QVariantMap& columns)
    {
        // RS_ID and RS_NM are always listed; RS_NM comes from the columns or defaults, so
        // format(3, {}) inserts RS_ID 3 with RS_NM "Формат 3".
        QStringList names{QStringLiteral("RS_ID"), QStringLiteral("RS_NM")}, params{QStringLiteral(":RS_ID"), QStringLiteral(":RS_NM")};
        QVariantMap values = columns;
        values.insert(QStringLiteral("RS_ID"), id);
        if (!values.contains(QStringLiteral("RS_NM")))
            values.insert(QStringLiteral("RS_NM"), QStringLiteral("Формат %1").arg(id));
        // Every other key becomes a column name as written, so callers may pass only real RS
        // columns; RS_NM is skipped because it is already listed.
        for (auto it = columns.begin(); it != columns.end(); ++it)
            if (it.key() != QLatin1String("RS_NM")) {
                names << it.key();
                params << QLatin1Char(':') + it.key();
            }
        exec(QStringLiteral("insert into rs (%1) values (%2)").arg(names.join(','), params.join(',')), values);
    }

    // A payment of `day()` (or the given columns' DAT) with its commission row when `commission` is set.
    QString payment(const QString& kod, const QString& sum, const QVariantMap& columns = {}, const QString& commission = QString())
    {
        // UIDs count up from 5001 in each fixture and are shared with commission rows, so a
        // payment's commission takes the next number.
        const QString uid = QString::number(++uid_);
        QVariantMap v = columns;
        v.insert(QStringLiteral("UID"), uid);
        v.insert(QStringLiteral("KOD_SRV"), kod);
        v.insert(QStringLiteral("SUM_PRIH"), sum);
        if (!v.contains(QStringLiteral("DAT")))
            v.insert(QStringLiteral("DAT"), day());
        if (!v.contains(QStringLiteral("TIM")))
            v.insert(QStringLiteral("TIM"), QStringLiteral("10:15:30"));
        if (!v.contains(QStringLiteral("SMENA_NOM")))
            v.insert(QStringLiteral("SMENA_NOM"), QStringLiteral("1"));
        // The commission row goes in first under "K"+kod with the payment's date and shift. For
        // example, with uid_ at 5000, payment("W", "1000", {}, "15") stores the commission as 5002
        // and payment 5001 with COM_UID 5002.
        if (!commission.isEmpty()) {
            const QString cuid = QString::number(++uid_);
            exec(QStringLiteral("insert into payments (uid, kod_srv, sum_prih, dat, smena_nom) values (:u, :k, :s, :d, :sm)"),
                 {{"u", cuid}, {"k", "K" + kod}, {"s", commission}, {"d", v.value("DAT")}, {"sm", v.value("SMENA_NOM")}});
            v.insert(QStringLiteral("COM_UID"), cuid);
        }
        // Every map key becomes a column, so callers can set any PAYMENTS column or override DAT,
        // TIM and SMENA_NOM.
        QStringList names, params;
        for (auto it = v.begin(); it != v.end(); ++it) {
            names << it.key();
            params << QLatin1Char(':') + it.key();
        }
        exec(QStringLiteral("insert into payments (%1) values (%2)").arg(names.join(','), params.join(',')), v);
        return uid;
    }

    // A fresh RegistryExport is built for each call with the work folder and 06.10.2024; it
    // exports day(), limited to the given shift numbers when shifts is set.
    kvp::exporting::ExportResult run(const std::optional<QStringList>& shifts = std::nullopt)
    {
        kvp::exporting::RegistryExport e(*db_, *log_, clock_, {work_.path(), QDate(2024, 10, 6)});
        return e.run(day(), shifts);
    }

    QString path(const QString& rel) const { return work_.filePath(rel); }
    QByteArray read(const QString& rel) const
    {
        QFile f(path(rel));
        // A missing file reads as a marker text that no expected content matches, so the
        // comparison fails and shows a readable value.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<нет файла>");
    }
    void write(const QString& rel, const QByteArray& bytes) const
    {
        // Parent folders are created first, so tests can seed files in nested folders.
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QString logText() const
    {
        QFile f(log_->todayFile());
        // The log file is stored in code page 1251 and is decoded before tests search it.
        return f.open(QIODevice::ReadOnly) ? cp1251::decode(f.readAll()) : QString();
    }
    // Every file under exp/ (hidden ones too), relative to the work folder, sorted.
    QStringList expFiles() const;

    QTemporaryDir work_;
    ManualClock clock_{QDateTime(QDate(2024, 10, 6), QTime(10, 0))};
    std::unique_ptr<Database> db_;
    std::unique_ptr<Log> log_;
    int uid_ = 5000;
};

inline QStringList ExportFixture::expFiles() const
{
    QStringList list;
    QDir root(work_.path());
    // A std::function is used so that the lambda can call itself for subfolders.
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        // Hidden entries are included so that temporary files starting with a dot show up in the
        // list.
        for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                walk(fi.filePath());
            else
                list << root.relativeFilePath(fi.filePath());
        }
    };
    walk(work_.filePath(QStringLiteral("exp")));
    // The list is sorted so tests can compare it with a literal list.
    list.sort();
    return list;
}

// Runs the system's Python 3 (the one Debian's packages serve) and returns its standard output.
inline QByteArray python(const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    // Waits up to 60 seconds for the process to finish before its exit code and output are read.
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    // A nonzero exit marks the test failed but still returns the output, so the caller's own
    // comparison reports as well.
    if (p.exitCode() != 0)
        ADD_FAILURE() << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}
