/*
 * Reads and writes the cashier's shift rows: SMENA holds each shift, and OPERATOR.SMENA_NOM with
 * OPENDATE points at the cashier's current one. insert takes a number from smena_nom_gen, writes
 * the SMENA row with the server's date and time, then points the OPERATOR row at it. close and
 * closeWithoutCheque stamp CLS_DAT and CLS_TIM, and closeOthers uses the latter for stray open
 * shifts. The lookups treat a shift as open while CLS_DAT is null; the lock variants take row
 * locks with WITH LOCK until the transaction ends. openOn and latestOpen share first.
 */
#include "base/shift_rows.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include <utility>
#include "base/namespaces.h"

namespace kvp::base {

namespace {
// OPN_TIM gets the first eight characters of current_time's text, the HH:MM:SS that opened()
// parses back.
const char* const kInsert =
    "INSERT INTO SMENA (SMENA_NOM,OPN_DAT,OPN_TIM,OPER_NOM,PODR) VALUES "
    "(:SMENA_NOM,current_date,substring (current_time from 1 for 8),:OPER_NOM,:PODR)";
const char* const kSetUserShift = "UPDATE OPERATOR SET OPENDATE=:OPENDATE, SMENA_NOM=:SMENA_NOM WHERE OPER_NOM=:OPER_NOM;";
const char* const kUserShift = "SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM=:OPER_NOM";
const char* const kClose =
    "UPDATE SMENA SET CLS_DAT=current_date, CLS_TIM=substring (current_time from 1 for 8), acq_cheque = :cheque "
    "WHERE SMENA_NOM=:SMENA_NOM";
const char* const kCloseNoCheque =
    "UPDATE SMENA SET CLS_DAT=current_date, CLS_TIM=substring (current_time from 1 for 8) WHERE SMENA_NOM=:SMENA_NOM";
const char* const kClearUserShift = "UPDATE OPERATOR SET SMENA_NOM=Null WHERE OPER_NOM=:OPER_NOM";
// the newest first: shift numbers are generator values kept as text, so the longer number is the newer
const char* const kOpenOn = "SELECT SMENA_NOM FROM SMENA WHERE OPER_NOM=:OPER_NOM AND OPN_DAT=:DAT "
                            "AND PODR=:PODR and CLS_DAT is null "
                            "ORDER BY OPN_TIM DESC, CHAR_LENGTH(SMENA_NOM) DESC, SMENA_NOM DESC;";
// Any opening day, newest date first, then the same tie-breaks as kOpenOn.
const char* const kLatestOpen = "SELECT SMENA_NOM FROM SMENA WHERE OPER_NOM=:OPER_NOM AND PODR=:PODR and "
                                "CLS_DAT is null ORDER BY OPN_DAT DESC, OPN_TIM DESC, CHAR_LENGTH(SMENA_NOM) DESC, "
                                "SMENA_NOM DESC;";
// Locks the cashier's OPERATOR row, so another transaction writing that row waits or fails until
// this one ends.
const char* const kLockUserShift = "SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM=:OPER_NOM WITH LOCK";
const char* const kIsOpen = "SELECT 1 FROM SMENA WHERE SMENA_NOM=:SMENA_NOM AND CLS_DAT IS NULL";
const char* const kLockOpen = "SELECT SMENA_NOM FROM SMENA WHERE SMENA_NOM=:SMENA_NOM AND CLS_DAT IS NULL WITH LOCK";
const char* const kOthers = "SELECT SMENA_NOM FROM SMENA WHERE OPER_NOM=:OPER_NOM AND PODR=:PODR AND CLS_DAT IS NULL "
                            "AND SMENA_NOM<>:KEEP";
const char* const kOpened = "select opn_dat,opn_tim from smena where smena_nom=:smena_nom";
QString s(const char* text) { return QString::fromUtf8(text); }
// Two digits each for day, month and year, the form OPENDATE is written in.
QString ddmmyy(const QDate& d) { return d.toString(QStringLiteral("ddMMyy")); }
} // namespace

ShiftRows::ShiftRows(Database& db, DbUtils& utils) : db_(db), utils_(utils) {}

QString ShiftRows::insert(const QString& oper_nom, const QString& podr, const QDate& today)
{
    const QString nom = utils_.genid(QStringLiteral("smena_nom_gen"));
    // Checked before any row is written, so a failed generator leaves SMENA and OPERATOR as they
    // were.
    if (nom.isEmpty())
        throw DbError(QStringLiteral("не удалось получить номер смены"));
    Query ins(db_.main(), s(kInsert));
    ins.setParam(QStringLiteral("SMENA_NOM"), nom);
    ins.setParam(QStringLiteral("OPER_NOM"), oper_nom);
    ins.setParam(QStringLiteral("PODR"), podr);
    ins.execute();
    // The new number and today's date go onto the cashier's OPERATOR row after the SMENA row
    // exists.
    setUserShift(oper_nom, nom, today);
    return nom;
}

QString ShiftRows::userShift(const QString& oper_nom)
{
    Query q(db_.main(), s(kUserShift));
    q.setParam(QStringLiteral("OPER_NOM"), oper_nom);
    q.open();
    const QString nom = q.eof() ? QString() : q.text(0);
    q.close();
    return nom;
}

QString ShiftRows::lockUserShift(const QString& oper_nom)
{
    Query q(db_.main(), s(kLockUserShift));
    q.setParam(QStringLiteral("OPER_NOM"), oper_nom);
    q.open();
    const QString nom = q.eof() ? QString() : q.text(0);
    q.close();
    return nom;
}

bool ShiftRows::lockOpen(const QString& smena_nom)
{
    // An empty number returns false without a query; a closed or missing shift also gives false.
    if (smena_nom.isEmpty())
        return false;
    Query q(db_.main(), s(kLockOpen));
    q.setParam(QStringLiteral("SMENA_NOM"), smena_nom);
    q.open();
    const bool open = !q.eof();
    q.close();
    return open;
}

bool ShiftRows::isOpen(const QString& smena_nom)
{
    if (smena_nom.isEmpty())
        return false;
    Query q(db_.main(), s(kIsOpen));
    q.setParam(QStringLiteral("SMENA_NOM"), smena_nom);
    q.open();
    const bool open = !q.eof();
    q.close();
    return open;
}

QStringList ShiftRows::closeOthers(const QString& oper_nom, const QString& podr, const QString& keep)
{
    QStringList found;
    {
        Query q(db_.main(), s(kOthers));
        q.setParam(QStringLiteral("OPER_NOM"), oper_nom);
        q.setParam(QStringLiteral("PODR"), podr);
        q.setParam(QStringLiteral("KEEP"), keep);
        for (q.open(); !q.eof(); q.next())
            found << q.text(0);
    }
    // These are closed without touching acq_cheque; the list is returned so the caller knows which
    // shifts were closed.
    for (const QString& nom : found)
        closeWithoutCheque(nom);
    return found;
}

void ShiftRows::setUserShift(const QString& oper_nom, const QString& smena_nom, const QDate& today)
{
    Query q(db_.main(), s(kSetUserShift));
    q.setParam(QStringLiteral("OPENDATE"), ddmmyy(today));
    if (smena_nom.isEmpty())
        q.setParamNull(QStringLiteral("SMENA_NOM")); // no shift: the row keeps "none", not an empty number
    else
        q.setParam(QStringLiteral("SMENA_NOM"), smena_nom);
    q.setParam(QStringLiteral("OPER_NOM"), oper_nom);
    q.execute();
}

void ShiftRows::clearUserShift(const QString& oper_nom)
{
    Query q(db_.main(), s(kClearUserShift));
    q.setParam(QStringLiteral("OPER_NOM"), oper_nom);
    q.execute();
}

void ShiftRows::close(const QString& smena_nom, const QString& acq_cheque)
{
    // acq_cheque is written as given, empty text included; closeWithoutCheque leaves the column
    // unchanged.
    Query q(db_.main(), s(kClose));
    q.setParam(QStringLiteral("cheque"), acq_cheque);
    q.setParam(QStringLiteral("SMENA_NOM"), smena_nom);
    q.execute();
}

void ShiftRows::closeWithoutCheque(const QString& smena_nom)
{
    Query q(db_.main(), s(kCloseNoCheque));
    q.setParam(QStringLiteral("SMENA_NOM"), smena_nom);
    q.execute();
}

QString ShiftRows::first(const QString& sql, const QString& oper_nom, const QString& podr, const QDate& day)
{
    Query q(db_.main(), sql);
    q.setParam(QStringLiteral("OPER_NOM"), oper_nom);
    q.setParam(QStringLiteral("PODR"), podr);
    // DAT is bound only when the SQL names it, which lets kLatestOpen share this code; the first
    // row's number, or empty, is returned.
    if (q.hasParam(QStringLiteral("DAT")))
        q.setParam(QStringLiteral("DAT"), day);
    q.open();
    const QString found = q.eof() ? QString() : q.text(0);
    q.close();
    return found;
}

QString ShiftRows::openOn(const QString& oper_nom, const QString& podr, const QDate& day)
{
    return first(s(kOpenOn), oper_nom, podr, day);
}

QString ShiftRows::latestOpen(const QString& oper_nom, const QString& podr)
{
    // The invalid QDate is never bound, because kLatestOpen has no :DAT.
    return first(s(kLatestOpen), oper_nom, podr, QDate());
}

QDateTime ShiftRows::opened(const QString& smena_nom)
{
    // An empty number or a detached database gives a null QDateTime without querying.
    if (smena_nom.isEmpty() || !db_.attached())
        return QDateTime();
    Query q(db_.main(), s(kOpened));
    q.setParam(QStringLiteral("smena_nom"), smena_nom);
    q.open();
    // A missing row or a null OPN_DAT also gives a null QDateTime.
    if (q.eof() || std::as_const(q).isNull(0))
        return QDateTime();
    QTime t = QTime::fromString(q.text(1).trimmed(), QStringLiteral("HH:mm:ss"));
    // A time that does not parse falls back to midnight of the opening day: "09:15:30" stays,
    // while an empty OPN_TIM becomes 00:00:00.
    if (!t.isValid())
        t = QTime(0, 0);
    return QDateTime(q.date(0), t);
}

} // namespace kvp::base
