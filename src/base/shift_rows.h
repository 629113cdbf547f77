#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include "base/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::base {

// Every statement on the cashier's shift rows: the SMENA row and the user's OPERATOR.SMENA_NOM. The
// writing members run in the main transaction and leave the commit to the caller, so an operation can
// put several of them into one commit; they throw DbError.
class ShiftRows {
public:
    ShiftRows(Database& db, DbUtils& utils);

    // A new SMENA row for the cashier in the department, opened now and made the cashier's (OPENDATE is
    // `today` as "DDMMYY"). Returns its number.
    QString insert(const QString& oper_nom, const QString& podr, const QDate& today);
    // The cashier's open shift (OPERATOR.SMENA_NOM); empty when none.
    QString userShift(const QString& oper_nom);
    // The same, with the cashier's row locked until the transaction ends (DbError::lockConflict() when
    // another workstation holds it).
    QString lockUserShift(const QString& oper_nom);
    // Locks the shift row (in the main transaction) when it is still open; false when it is closed or gone.
    // Throws DbError (a lock conflict when another desk holds it).
    bool lockOpen(const QString& smena_nom);
    // Whether the shift row exists and is still open.
    bool isOpen(const QString& smena_nom);
    // Closes now every other shift of the cashier in the department still open (left open by a crash or
    // a register without shifts); returns their numbers.
    QStringList closeOthers(const QString& oper_nom, const QString& podr, const QString& keep);
    // The cashier's shift after start-up's decision: OPENDATE and SMENA_NOM (NULL for none).
    void setUserShift(const QString& oper_nom, const QString& smena_nom, const QDate& today);
    // The cashier has no open shift any more.
    void clearUserShift(const QString& oper_nom);
    // Closes the row now, with the pinpad's Z report text.
    void close(const QString& smena_nom, const QString& acq_cheque);
    // Closes the row now without touching its pinpad text (a collection splits the shift).
    void closeWithoutCheque(const QString& smena_nom);

    // Committed reads for start-up: the cashier's newest shift in the department opened on `day` and still
    // open, and the newest still open one.
    QString openOn(const QString& oper_nom, const QString& podr, const QDate& day);
    QString latestOpen(const QString& oper_nom, const QString& podr);
    // When the shift was opened; invalid when it has no row.
    QDateTime opened(const QString& smena_nom);

private:
    QString first(const QString& sql, const QString& oper_nom, const QString& podr, const QDate& day);

    Database& db_;
    DbUtils& utils_;
};

} // namespace kvp::base
