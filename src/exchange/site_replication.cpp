/*
 * Turns the rows of the replicated tables that no message has carried yet into SQL text messages.
 * replicate() reads the site's own address from RP_ADR and picks the main or subordinate table
 * list. For each table it reads the unmarked rows and writes them as UPDATE OR INSERT statements
 * into RP, then marks the rows with the message code and addresses the message in RP_SND, all in
 * one snapshot transaction per table. literal() renders each field as SQL text, and errorLines()
 * lists the messages in RP_SND that its query selects.
 */
#include "exchange/site_replication.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/transaction_scope.h"
#include "util/log.h"
#include "util/text.h"
#include <QRegularExpression>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {

// The main server's tables, in the order their messages are written; SRV_GRP rows are read sorted
// by KOD_ANC, the others in the database's order.
const SiteReplication::Table kMainTables[] = {
    {"NSTR", "NM", ""},         {"BIS", "PODR", ""},        {"OPERATOR", "OPER_NOM", ""},
    {"SRV_GRP", "KOD_GRP", " ORDER BY KOD_ANC "}, {"SERVICE", "KOD_SRV", ""}, {"ORGN", "KOD_ORG", ""},
    {"ORG_SRV", "LNK_ID", ""},  {"CUSTOMER", "FIO", ""},    {"PMNT_TMP", "ID", ""},
};
// A subordinate site's tables; all but CUSTOMER are limited to the site's key range in
// replicate().
const SiteReplication::Table kSubordinateTables[] = {
    {"SERVICE", "KOD_SRV", ""}, {"ORGN", "KOD_ORG", ""},   {"ORG_SRV", "LNK_ID", ""}, {"SMENA", "SMENA_NOM", ""},
    {"FR", "FR_UID", ""},       {"PAYMENTS", "UID", ""},   {"PP", "UID", ""},         {"CUSTOMER", "FIO", ""},
};

// Field i of the current row as an SQL literal: NULL as Null, a blob whose subtype is not 1 as an
// upper-case hex literal x'..', anything else quoted.
QString literal(Query& q, int i)
{
    if (q.isNull(i))
        return QStringLiteral("Null");
    const FieldInfo& f = q.fieldInfo(i);
    if (f.isBlob() && f.subtype != 1)
        return QStringLiteral("x'") + QString::fromLatin1(q.bytes(i).toHex().toUpper()) + QLatin1Char('\'');
    QString t = q.text(i);
    // Text made only of digits, dots and commas gets dots for commas, so '12,50' is written as
    // '12.50'; other text keeps its commas.
    static const QRegularExpression number(QStringLiteral("^[0-9.,]+$"));
    if (number.match(t).hasMatch())
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Quotes are doubled so the text stays one literal: O'Neil becomes 'O''Neil'.
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

} // namespace

// Returns the number of tables whose message was written and committed; 0 when there are fewer
// than two addresses, no own address, an own address that is not a number, or the first reads
// fail.
int SiteReplication::replicate()
{
    QString own;
    int sites = 0;
    try {
        Query c(db_.main(), QStringLiteral("select count(*) from rp_adr"));
        c.open();
        sites = static_cast<int>(c.integer(0));
        c.close();
        Query o(db_.main(), QStringLiteral("select adr_uid from rp_adr where adr_own='1'"));
        o.open();
        own = o.eof() ? QString() : o.text(0).trimmed();
        o.close();
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка формирования репликаций: ") + e.message());
        return 0;
    }
    if (sites <= 1 || own.isEmpty())
        return 0;
    bool ok = false;
    const int n = own.toInt(&ok);
    if (!ok)
        return 0;
    const bool mainServer = n == 0;
    // The code has no leading zeros: own address "0012" gives n = 12 and code "12", so the range
    // test becomes KEY STARTING WITH '12' AND KEY>=1200000000; address "0000" gives 0, the main
    // server.
    const QString code = QString::number(n);

    int messages = 0;
    QString all;
    const auto& tables = mainServer ? QList<Table>(std::begin(kMainTables), std::end(kMainTables))
                                    : QList<Table>(std::begin(kSubordinateTables), std::end(kSubordinateTables));
    for (const Table& t : tables) {
        const QString table = QString::fromLatin1(t.name), key = QString::fromLatin1(t.key);
        // A fresh message code per table; the generator's transaction is committed before the
        // snapshot opens, and a table whose code could not be taken is skipped for this run.
        const QString rpKod = utils_.genid(QStringLiteral("RP_KOD_GEN"));
        if (db_.main().active())
            db_.main().commit();
        if (rpKod.isEmpty())
            continue;
        QString cond;
        // CUSTOMER rows go whatever their key, while every other subordinate table sends only keys
        // in the site's own range; both sides send only rows with no RP_KOD yet.
        if (!mainServer && table != QLatin1String("CUSTOMER"))
            cond = QStringLiteral("(") + key + QStringLiteral(" STARTING WITH '") + code + QStringLiteral("') AND (") + key +
                   QStringLiteral(">=") + code + QStringLiteral("00000000) AND ");
        cond += QStringLiteral("(RP_KOD IS NULL)");
        // the rows read and the rows marked are the same rows: one snapshot for the table
        Transaction tr(db_, Transaction::Kind::Snapshot);
        QString text;
        const bool done = commit_or_rollback(tr, log_, QStringLiteral("Ошибка формирования репликаций ") + table + QStringLiteral(": "), [&] {
            Query q(tr, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + cond + QString::fromLatin1(t.order));
            q.open();
            const int cols = q.fieldCount();
            for (; !q.eof(); q.next()) {
                QStringList values;
                for (int i = 0; i < cols; ++i) {
                    const QString col = q.fieldInfo(i).name.toUpper();
                    // RP_KOD is written as 0 from the main server and as Null from a subordinate;
                    // the main server also blanks SMENA_NOM, EXPFMT_UID and PDOCTYPE_UID in what
                    // it sends.
                    if (col == QLatin1String("RP_KOD"))
                        values << (mainServer ? QStringLiteral("0") : QStringLiteral("Null"));
                    else if (mainServer && (col == QLatin1String("SMENA_NOM") || col == QLatin1String("EXPFMT_UID") ||
                                            col == QLatin1String("PDOCTYPE_UID")))
                        values << QStringLiteral("Null");
                    else
                        values << literal(q, i);
                }
                // The values follow the table's column order with no column list, and statements
                // are separated by ^& and a line break.
                text += QStringLiteral("UPDATE OR INSERT INTO ") + table + QStringLiteral(" VALUES (") +
                        values.join(QLatin1Char(',')) + QStringLiteral(")^&\r\n");
            }
            q.close();
            // With no unmarked rows nothing is inserted or marked, and the table does not count as
            // a message.
            if (text.isEmpty())
                return;
            Query ins(tr, QStringLiteral("INSERT INTO RP (RP_KOD,RP_TXT,RP_DT) VALUES (:RP_KOD,:RP_TXT,current_timestamp)"));
            ins.setParam(QStringLiteral("RP_KOD"), rpKod.toLongLong());
            ins.setParam(QStringLiteral("RP_TXT"), text);
            ins.execute();
            Query mark(tr, QStringLiteral("UPDATE ") + table + QStringLiteral(" SET RP_KOD=:RP_KOD WHERE ") + cond);
            mark.setParam(QStringLiteral("RP_KOD"), rpKod.toLongLong());
            mark.execute();
            // A subordinate site's message is addressed to 0000 only; the main server's goes to
            // every address except 0000 whose ADR_BLK is empty or null.
            if (!mainServer) {
                Query s(tr, QStringLiteral("INSERT INTO RP_SND (ADR_UID, RP_KOD) VALUES (:ADR_UID,:RP_KOD)"));
                s.setParam(QStringLiteral("ADR_UID"), QStringLiteral("0000"));
                s.setParam(QStringLiteral("RP_KOD"), rpKod.toLongLong());
                s.execute();
            } else {
                Query s(tr, QStringLiteral("INSERT INTO RP_SND (ADR_UID, RP_KOD) SELECT ADR_UID,:RP_KOD FROM RP_ADR WHERE "
                                           "(ADR_UID<>:ADR_UID) AND ((ADR_BLK='') OR (ADR_BLK IS NULL))"));
                s.setParam(QStringLiteral("ADR_UID"), QStringLiteral("0000"));
                s.setParam(QStringLiteral("RP_KOD"), rpKod.toLongLong());
                s.execute();
            }
        });
        // A table counts only when its transaction committed and it had rows.
        if (done && !text.isEmpty()) {
            ++messages;
            all += text;
        }
    }
    if (!all.isEmpty())
        log_.writelog((mainServer ? QStringLiteral("Сформированы репликации для подчиненных пунктов с текстом: ")
                                  : QStringLiteral("Сформированы репликации для главного сервера с текстом: ")) +
                      all);
    return messages;
}

// A heading, column titles and a rule of 100 dashes, then one line per message found; on a
// database error it is logged and only the heading lines come back.
QStringList SiteReplication::errorLines()
{
    QStringList lines;
    lines << QStringLiteral("Доставленные, но не обработанные изза ошибок сообщения:") << QString()
          << QStringLiteral("Код сооб. Дата и время        Получ. Тест запроса") << QString(100, QLatin1Char('-'));
    try {
        // Characters 23 to 26 of the text follow 'UPDATE OR INSERT INTO ', so the 'CUST' test
        // leaves out the CUSTOMER messages; rows are sorted by message time, then address.
        Query q(db_.main(), QStringLiteral("select adr_uid,substring(rp_txt from 1 for 120),rp_dt,rp.rp_kod from rp_snd "
                                           "inner join rp on rp_snd.rp_kod =rp.rp_kod "
                                           "where (substring(rp_txt from 23 for 4)<>'CUST') and (rp_snd.snd_dt='01.01.1900') "
                                           "order by rp_dt,adr_uid"));
        for (q.open(); !q.eof(); q.next())
            lines << align(q.text(3), 8, 0) + QStringLiteral("  ") + align(q.text(2), 19, 0) + QStringLiteral("  ") +
                         q.text(0) + QStringLiteral("  ") + q.text(1).left(120);
        q.close();
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка чтения ошибок обмена данными: ") + e.message());
    }
    return lines;
}

} // namespace kvp::exchange
