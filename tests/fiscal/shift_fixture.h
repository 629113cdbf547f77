/*
 * Sets up a register emulator together with a shift-operations service and a database copy, for
 * tests that open and close shifts and record payments. Member order matters: bench, db and
 * notices are constructed before svc, which takes them by reference, and the database is attached
 * only after that. Each status-refresh signal is recorded in refreshes and also refreshes the
 * emulator's shift-open flag from the session. The helpers run SQL against the copy and commit
 * straight away, so later reads see the new rows.
 */
#pragma once
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "base/notices.h"
#include "fiscal/shift_operations.h"
#include "fiscal_fixture.h"
#include "test_database.h"
#include <QVariantMap>

using namespace kvp::db;
using namespace kvp::base;
using namespace kvp::fiscal;

// A register emulator (FiscalBench) with the shift operations over a fresh copy of the demo database,
// logged in as the demo cashier "2" in department "0101". The status refresh records its hints and takes
// the register's shift state as the program's does.
struct ShiftBench {
    explicit ShiftBench(int driver, const QString& emulator_ini = QString())
        : bench(driver, true, emulator_ini), utils(db, bench.log),
          svc(bench.session, db, utils, bench.settings, bench.log, bench.clock, bench.dialogs, notices)
    {
        // A static counter gives each bench its own copy file, e.g. shifts_1.fdb and then
        // shifts_2.fdb, so benches in one process never share a database.
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("shifts_%1.fdb").arg(++n)), TestDatabase::kUser,
                  TestDatabase::kPassword);
        ctx.cur_oper_nom = QStringLiteral("2");
        ctx.cur_podr = QStringLiteral("0101");
        // The lambda captures this, so the bench must stay at one address while notices can emit.
        QObject::connect(&notices, &Notices::registerStateChanged, [this](bool force, bool printer) {
            refreshes << QStringLiteral("%1,%2").arg(force).arg(printer);
            bench.state.fr_shift_open = bench.session.shift_state(force, printer).open;
        });
    }

    // Returns the first column of the first row as a string; closed() treats an empty result as a
    // shift that is still open.
    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(db, sql, params); }
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        Query q(db.main(), sql);
        DbUtils::bindMap(q, params);
        q.execute();
        // Commits after each statement, so the rows are visible to later reads.
        db.main().commit();
    }
    QString operatorShift() { return value(QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM='2'")); }
    bool closed(const QString& nom)
    {
        return !value(QStringLiteral("SELECT CLS_DAT FROM SMENA WHERE SMENA_NOM=:N"), {{QStringLiteral("N"), nom}}).isEmpty();
    }
    int openShifts()
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM SMENA WHERE OPER_NOM='2' AND CLS_DAT IS NULL")).toInt();
    }
    // A payment of `amount` under the demo service "100" in shift `nom`.
    void payment(const QString& uid, const QString& amount, const QString& nom, const QString& service = QStringLiteral("100"))
    {
        // Dated today, for cashier 2 in department 0101, matching the logged-in context set in the
        // constructor.
        exec(QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, PODR, KOD_SRV) "
                            "VALUES (:UID, :SUM, current_date, '2', :SM, '0101', :SRV)"),
             {{QStringLiteral("UID"), uid}, {QStringLiteral("SUM"), amount}, {QStringLiteral("SM"), nom},
              {QStringLiteral("SRV"), service}});
    }
    bool logHas(const QString& line) { return bench.logLines().contains(line); }

    FiscalBench bench;
    Database db;
    DbUtils utils;
    // A reference to bench.settings, which is also passed to svc, so changing ctx changes what the
    // service sees.
    WorkingState& ctx = bench.settings;
    Notices notices;
    ShiftOperationsService svc;
    QStringList refreshes;
};
