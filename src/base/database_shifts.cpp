/*
 * Opens and closes the current operator's shift in the database: a SMENA row holds the open and
 * close times, and OPERATOR.SMENA_NOM points at the shift while it is open. OpenSession and
 * CloseSession log, run the row step, then call the optional refreshLists and statusRefresh
 * callbacks. Each row step commits its statements one by one on the main transaction, and on a
 * DbError rolls back, logs and returns false.
 */
#include "base/database_shifts.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "util/clock.h"
#include "util/log.h"
#include <QDate>

DatabaseShiftOperations::DatabaseShiftOperations(WorkingState& ws, Database& db, DbUtils& utils, Log& log,
                                                 const Clock& clock)
    : ws_(ws), db_(db), utils_(utils), log_(log), clock_(clock)
{
}

bool DatabaseShiftOperations::openRow()
{
    // An empty number from the generator means nothing is written and no shift is opened.
    const QString nom = utils_.genid(QStringLiteral("smena_nom_gen"));
    if (nom.isEmpty())
        return false;
    try {
        // Date and time come from the database server; the first 8 characters of current_time as
        // text keep hours, minutes and seconds.
        Query ins(db_.main(), QStringLiteral("INSERT INTO SMENA (SMENA_NOM,OPN_DAT,OPN_TIM,OPER_NOM,PODR) VALUES "
                                             "(:SMENA_NOM,current_date,substring (current_time from 1 for 8),:OPER_NOM,:PODR)"));
        ins.setParam(QStringLiteral("SMENA_NOM"), nom);
        ins.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        ins.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        ins.execute();
        // The SMENA row is committed before OPERATOR is updated, so a DbError in the update rolls
        // back only that update.
        db_.main().commit();
        Query upd(db_.main(), QStringLiteral("UPDATE OPERATOR SET OPENDATE=:OPENDATE, SMENA_NOM=:SMENA_NOM WHERE OPER_NOM=:OPER_NOM;"));
        // OPENDATE comes from the program's clock, not the server, as six digits: day, month,
        // two-digit year.
        upd.setParam(QStringLiteral("OPENDATE"), clock_.today().toString(QStringLiteral("ddMMyy")));
        upd.setParam(QStringLiteral("SMENA_NOM"), nom);
        upd.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        upd.execute();
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка открытия смены: ") + e.message());
        return false;
    }
    // The working state gets the new number only after both commits.
    ws_.cur_smena_nom = nom;
    return true;
}

bool DatabaseShiftOperations::closeRow(const QString& acqCheque)
{
    try {
        // The shift to close is read from OPERATOR rather than taken from the working state; with
        // no operator row cur_smena_nom becomes empty.
        Query sel(db_.main(), QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM=:OPER_NOM"));
        sel.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        sel.open();
        ws_.cur_smena_nom = sel.eof() ? QString() : sel.text(0);
        sel.close();
        log_.writelog(QStringLiteral("Закрывается смена ") + ws_.cur_smena_nom);
        Query upd(db_.main(), QStringLiteral("UPDATE SMENA SET CLS_DAT=current_date, CLS_TIM=substring (current_time from 1 for 8), "
                                             "acq_cheque = :cheque WHERE SMENA_NOM=:SMENA_NOM"));
        upd.setParam(QStringLiteral("cheque"), acqCheque);
        upd.setParam(QStringLiteral("SMENA_NOM"), ws_.cur_smena_nom);
        upd.execute();
        db_.main().commit();
        Query op(db_.main(), QStringLiteral("UPDATE OPERATOR SET SMENA_NOM=Null WHERE OPER_NOM=:OPER_NOM"));
        op.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        op.execute();
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка закрытия смены: ") + e.message());
        return false;
    }
    log_.writelog(QStringLiteral("Cмена ") + ws_.cur_smena_nom + QStringLiteral(" закрыта."));
    return true;
}

bool DatabaseShiftOperations::OpenSession()
{
    log_.writelog(QStringLiteral("Открытие смены"));
    openRow();
    // Each callback runs only when set; statusRefresh gets true as its second argument after an
    // open.
    if (refreshLists)
        refreshLists();
    if (statusRefresh)
        statusRefresh(false, true);
    return true;
}

void DatabaseShiftOperations::CloseSession()
{
    log_.writelog(QStringLiteral("Закрытие смены"));
    closeRow();
    if (refreshLists)
        refreshLists();
    // After a close statusRefresh gets false as its second argument.
    if (statusRefresh)
        statusRefresh(false, false);
}
