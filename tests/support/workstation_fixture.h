/*
 * Builds a headless workstation for start-up tests: a temporary work folder that points at a
 * private copy of the demo database, a clock on the database's day, scripted dialogs, a recording
 * register and recording shift operations, all wired into one Startup. The members are declared in
 * dependency order, because each is built from the ones above it. Start-up logs in through loginAs
 * with the user and password fields, which a test may change before running it. sql and value let
 * a test seed or read the same database before or after start-up attaches.
 */
#pragma once
#include "test_doubles.h"
#include "startup/login_logic.h"
#include "base/menu_state.h"
#include "startup/startup.h"
#include "startup/status_refresh.h"
#include "base/work_folder.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "test_database.h"
#include "test_register.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

using namespace kvp::startup;
using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::util;

inline void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

inline QString read_log(const Log& log)
{
    QFile f(log.todayFile());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The log is written in code page 1251, so it is decoded before tests compare it with Unicode
    // text.
    return cp1251::decode(f.readAll());
}

// A work folder with its own copy of the demo database and everything start-up needs, headless.
struct CoreFixture {
    QTemporaryDir dir;
    WorkFolder folder{dir.path()};
    WorkingState ws;
    // the database's day at 11:00, so that its current_date and the program's today agree
    ManualClock clock{QDateTime(TestDatabase::now().date(), QTime(11, 0))};
    Log log{folder.logFolder(), &clock};
    Database db;
    DbUtils utils{db, log};
    ScriptedDialogs dialogs;
    TestRegister reg{ws};
    MenuState menus;
    StatusRefresh status{ws, db, utils, reg, menus, clock};
    RecordingShifts shifts{ws, db, utils, log, clock};
    std::unique_ptr<Startup> startup;
    QString dbPath;

    explicit CoreFixture(const QByteArray& frIni = QByteArray())
    {
        // The counter gives every fixture in the test program its own copy name, so no two
        // fixtures share a database file.
        static int n = 0;
        dbPath = TestDatabase::shared().freshCopy(QStringLiteral("core_%1.fdb").arg(++n));
        // The work folder's database file is given the copy's path, ending with a newline.
        write_file(folder.databaseFile(), dbPath.toUtf8() + "\n");
        if (!frIni.isEmpty())
            write_file(folder.frIniFile(), frIni);
        // Journal rows written through utils take the operator from the working state at the
        // moment of writing, so they follow whoever has logged in.
        utils.setOperatorSource([this] { return ws.cur_oper_nom; });
        // The recording shifts call this after opening and closing a session, as the program's
        // shift operations do.
        shifts.statusRefresh = [this](bool f, bool p) { status.status_refresh(f, p); };
        startup = std::make_unique<Startup>(folder, ws, db, utils, log, clock, dialogs, reg, shifts, menus, status);
        // Every port is reported present, so start-up's result depends only on the register's
        // answer for each port.
        startup->portExists = [](const QString&, const QString&) { return true; };
        startup->login = [this] { return loginAs(user, password); };
    }

    QString user = QStringLiteral("2"); // the demo cashier
    QString password = QStringLiteral("1111");

    bool loginAs(const QString& operNom, const QString& pass)
    {
        LoginLogic logic(ws, db, log, folder.userFile());
        logic.activate();
        // Searches the login list for the matching oper_nom; an unknown user, a user without a
        // selected department or a refused password each give false.
        for (int i = 0; i < logic.users().size(); ++i) {
            if (logic.users()[i].oper_nom != operNom)
                continue;
            logic.selectUser(i);
            if (logic.departmentIndex() < 0)
                return false;
            return logic.login(i, logic.departments()[logic.departmentIndex()], pass) == LoginLogic::Result::Accepted;
        }
        return false;
    }

    // Runs a statement on the fixture's database: through start-up's attachment once it exists, else
    // through a short one of its own.
    template <typename F>
    auto withDb(F f)
    {
        std::unique_ptr<Database> own;
        Database* d = &db;
        // Before start-up attaches, db is not attached, so a temporary attachment to the same copy
        // is opened and dropped when f returns.
        if (!db.attached()) {
            own = std::make_unique<Database>();
            own->attach(dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
            d = own.get();
        }
        return f(*d);
    }
    void sql(const QString& text, const QVariantMap& params = {})
    {
        withDb([&](Database& d) {
            Query q(d.main(), text);
            DbUtils::bindMap(q, params);
            q.execute();
            // The commit ends the transaction, so a later read through either attachment sees the
            // change.
            d.main().commit();
            return 0;
        });
    }
    QString value(const QString& text, const QVariantMap& params = {})
    {
        return withDb([&](Database& d) {
            Query q(d.main(), text);
            DbUtils::bindMap(q, params);
            q.open();
            // No row gives an empty string.
            const QString v = q.eof() ? QString() : q.text(0);
            q.close();
            d.main().commit();
            return v;
        });
    }
    QString logText() const { return read_log(log); }
};
