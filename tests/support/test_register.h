#pragma once
#include "base/register_session.h"
#include "base/shift_rows.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "util/clock.h"
#include "util/log.h"
#include <QMap>
#include <QStringList>
#include <functional>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::util;

// A register for start-up tests: answers fr_connect per port (the working state's fr_port), reports the
// shift state it is given and records every call.
class TestRegister : public RegisterSession {
public:
    explicit TestRegister(const WorkingState& ws) : ws_(ws) {}

    QMap<QString, int> answers; // fr_port -> fr_connect result
    int defaultAnswer = 0;
    RegisterShiftState shiftState; // what the driver reports of its shift
    bool createOk = true;
    QStringList calls;

    bool create_driver() override { calls << QStringLiteral("create_driver"); return createOk; }
    int fr_connect(const QString& = QString()) override
    {
        calls << QStringLiteral("fr_connect ") + ws_.fr_port;
        return answers.value(ws_.fr_port, defaultAnswer);
    }
    void fr_disconnect() override { calls << QStringLiteral("fr_disconnect"); }
    // A Windows printer has no shift of its own: the caller's state is taken, as the fiscal layer does.
    RegisterShiftState shift_state(bool, bool printer_shift_state) override
    {
        return is_win_printer(ws_.fr_driver) ? RegisterShiftState{printer_shift_state, false} : shiftState;
    }
    void release_driver() override { calls << QStringLiteral("release_driver"); }

private:
    const WorkingState& ws_;
};

// Shift operations with no register behind them: only the database rows, recording what start-up asked
// for; the status refresh follows each operation as the program's does.
class RecordingShifts : public ShiftOperations {
public:
    RecordingShifts(WorkingState& ws, Database& db, DbUtils& utils, Log& log, const Clock& clock)
        : ws_(ws), db_(db), rows_(db, utils), log_(log), clock_(clock)
    {
    }
    QStringList calls;
    std::function<void(bool, bool)> statusRefresh;

    bool OpenSession() override
    {
        calls << QStringLiteral("OpenSession");
        log_.writelog(QStringLiteral("Открытие смены"));
        ws_.cur_smena_nom = rows_.insert(ws_.cur_oper_nom, ws_.cur_podr, clock_.today());
        db_.main().commit();
        if (statusRefresh)
            statusRefresh(false, true);
        return true;
    }
    bool OpenDatabaseShift() override
    {
        calls << QStringLiteral("OpenDatabaseShift");
        ws_.cur_smena_nom = rows_.insert(ws_.cur_oper_nom, ws_.cur_podr, clock_.today());
        db_.main().commit();
        return true;
    }
    bool CloseDatabaseShift(const QString& smena_nom, const QString& oper_nom) override
    {
        calls << QStringLiteral("CloseDatabaseShift ") + smena_nom;
        rows_.close(smena_nom, QString());
        if (rows_.userShift(oper_nom) == smena_nom)
            rows_.clearUserShift(oper_nom);
        db_.main().commit();
        return true;
    }
    bool CloseSession() override
    {
        calls << QStringLiteral("CloseSession");
        log_.writelog(QStringLiteral("Закрытие смены"));
        ws_.cur_smena_nom = rows_.userShift(ws_.cur_oper_nom);
        rows_.close(ws_.cur_smena_nom, QString());
        rows_.clearUserShift(ws_.cur_oper_nom);
        db_.main().commit();
        if (statusRefresh)
            statusRefresh(false, false);
        return true;
    }

private:
    WorkingState& ws_;
    Database& db_;
    ShiftRows rows_;
    Log& log_;
    const Clock& clock_;
};
