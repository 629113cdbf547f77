/*
 * Carries out the POS terminal menu: each command logs its name, calls PinpadOperations and, on
 * code 0, passes the pinpad's text, split into lines, to the print callback. Cancellations print
 * the slip read back from the ACQUIRING row they created, by the id the operation returned.
 */
#include "card/pos_terminal_commands.h"
#include "card/card_operation_journal.h"
#include "card/pinpad_operations.h"
#include "db/database.h"
#include "db/query.h"
#include "util/log.h"
#include "card/namespaces.h"

namespace kvp::card {

QStringList PosTerminalCommands::lines(const QString& text)
{
    // "A\r\nB" gives "A" and "B"; a trailing newline leaves an empty last line.
    QStringList l = text.split(QLatin1Char('\n'));
    for (QString& s : l)
        if (s.endsWith(QLatin1Char('\r')))
            s.chop(1);
    return l;
}

int PosTerminalCommands::manualCancel(const QString& rrn)
{
    log_.writelog(QStringLiteral("Ручная отмена операции."));
    qint64 id = 0;
    const int code = ops_.cancel_by_rrn(rrn, &id);
    if (code == 0)
        printCheque(id);
    return code;
}

int PosTerminalCommands::cancelUnrecorded(const UnrecordedPurchase& p)
{
    log_.writelog(QStringLiteral("Отмена оплаты картой без платежа, запись журнала ") + QString::number(p.journal_id));
    qint64 id = 0;
    const int code = ops_.cancel_unrecorded(p.journal_id, p.amount, p.rrn, &id);
    if (code == 0)
        printCheque(id);
    return code;
}

void PosTerminalCommands::printCheque(qint64 id)
{
    QString cheque;
    try {
        Query q(db_.main(), QStringLiteral("select cheque from acquiring where id = :id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        // With no row, the cheque stays empty and is printed as one empty line.
        if (!q.eof())
            cheque = q.text(0);
        q.close();
        // The commit ends the read in the main transaction; a DbError is only logged, and an empty
        // slip is still printed.
        db_.main().commit();
    } catch (const DbError& e) {
        log_.writelog(e.message());
    }
    // print_ may be empty, in which case nothing is printed.
    if (print_)
        print_(lines(cheque));
}

int PosTerminalCommands::xReport()
{
    log_.writelog(QStringLiteral("X отчет POS"));
    QString text;
    const int code = ops_.pinpad_x_report(text);
    if (code == 0 && print_)
        print_(lines(text));
    return code;
}

int PosTerminalCommands::zReport()
{
    log_.writelog(QStringLiteral("Z отчет ручной POS"));
    QString text;
    const int code = ops_.pinpad_z_report(text);
    if (code == 0 && print_)
        print_(lines(text));
    return code;
}

} // namespace kvp::card
