/*
 * Wraps Query and Transaction in helpers that catch DbError, write a log line and turn the failure
 * into a return value; sql_xml_rows and journal are the exceptions and let the error through.
 * value and exec do the work behind the main and entry variants, and sql_xml and browsesqls
 * collect the rows that sql_xml_rows streams to a sink. A change is journaled by a JRNL insert on
 * the main transaction: db_log and exec_logged commit it, journal leaves the commit to its caller,
 * and one journalInsert query can be reused for many rows.
 */
#include "db/db_utils.h"
#include <algorithm>
#include "db/database.h"
#include "db/query.h"
#include "util/base64.h"
#include "util/log.h"
#include "util/text.h"
#include <QDateTime>
#include "db/namespaces.h"

namespace kvp::db {

DbUtils::DbUtils(Database& db, Log& log) : db_(db), log_(log) {}

void DbUtils::bindList(Query& q, const QVariantList& params)
{
    // Values past the prepared parameters are dropped, and parameters past the values are not
    // bound by this call: three values for two parameters bind positions 0 and 1 only.
    const int n = qMin(static_cast<int>(params.size()), q.paramCount());
    for (int i = 0; i < n; ++i)
        q.bind(i, params[i]);
}

void DbUtils::bindMap(Query& q, const QVariantMap& params)
{
    // Keys the statement has no parameter for are skipped, so one map can serve several
    // statements.
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        if (q.hasParam(it.key()))
            q.setParam(it.key(), it.value());
}

QString DbUtils::genid(const QString& generator)
{
    QString quoted = generator;
    // Doubling each double quote lets any name sit inside a quoted, case-sensitive identifier: a"b
    // becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    try {
        // Gen_Id with step 1 advances the generator and returns the new value; it is drawn on the
        // main transaction and not committed here.
        Query q(db_.main(), QStringLiteral("SELECT Gen_Id(\"%1\", 1) FROM RDB$DATABASE;").arg(quoted));
        q.open();
        return q.text(0);
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Получение id ") + generator + QLatin1Char('|') + e.message());
        return QString();
    }
}

bool DbUtils::setgen(const QString& generator, qint64 value)
{
    QString quoted = generator;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    try {
        db_.main().executeImmediate(QStringLiteral("ALTER SEQUENCE \"%1\" RESTART WITH %2").arg(quoted).arg(value));
        // The commit ends the whole main transaction, so any other uncommitted work on it is
        // committed too.
        db_.main().commit();
        return true;
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Установка id ") + generator + QLatin1Char('|') + e.message());
        return false;
    }
}

QString DbUtils::value(Transaction& tr, const QString& sql, const QVariantList& params, const QString& unchanged)
{
    try {
        Query q(tr, sql);
        bindList(q, params);
        q.open();
        // No row or no column gives `unchanged` just as an error does, so the result alone does
        // not tell the two apart.
        if (q.eof() || q.fieldCount() == 0)
            return unchanged;
        return q.text(0);
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Ошибка выполнения запроса ") + sql + QLatin1Char('|') + e.message());
        return unchanged;
    }
}

QString DbUtils::exec(Transaction& tr, const QString& sql, const QVariantList& params, bool commit)
{
    try {
        Query q(tr, sql);
        bindList(q, params);
        q.execute();
        // The commit is skipped when the transaction is no longer active.
        if (commit && tr.active())
            tr.commit();
        return QString();
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Ошибка выполнения запроса ") + sql + QLatin1Char('|') + e.message());
        // The failed transaction is not rolled back here; an empty database message is replaced,
        // so a failure never returns the empty text that means success.
        return e.message().isEmpty() ? QStringLiteral("Ошибка выполнения запроса") : e.message();
    }
}

QString DbUtils::sql_value(const QString& sql, const QVariantList& params, const QString& unchanged)
{
    return value(db_.main(), sql, params, unchanged);
}

QString DbUtils::sql_value_entry(const QString& sql, const QVariantList& params, const QString& unchanged)
{
    return value(db_.entry(), sql, params, unchanged);
}

QString DbUtils::sql_exec(const QString& sql, const QVariantList& params, bool commit)
{
    return exec(db_.main(), sql, params, commit);
}

QString DbUtils::sql_exec_entry(const QString& sql, const QVariantList& params, bool commit)
{
    return exec(db_.entry(), sql, params, commit);
}

void DbUtils::sql_xml_rows(const QString& sql, const QVariantMap& params,
                           const std::function<void(const QString&)>& sink, Transaction* tr)
{
    // A null `tr` means the main transaction.
    Query q(tr ? *tr : db_.main(), sql);
    bindMap(q, params);
    q.open();
    const int n = q.fieldCount();
    QStringList open, close;
    QList<bool> logo;
    for (int i = 0; i < n; ++i) {
        const QString name = q.fieldInfo(i).name;
        open << QLatin1Char('<') + name + QLatin1Char('>');
        close << QStringLiteral("</") + name + QLatin1Char('>');
        // LOGO is matched regardless of case, so "Logo" is also written as Base64.
        logo << (name.compare(QStringLiteral("LOGO"), Qt::CaseInsensitive) == 0);
    }
    QString item;
    for (; !q.eof(); q.next()) {
        item = QStringLiteral("<item>");
        for (int i = 0; i < n; ++i) {
            item += open[i];
            if (logo[i])
                item += base64_encode(q.bytes(i));
            else if (!q.isNull(i))
                item += xml_escape(q.text(i));
            item += close[i];
        }
        item += QStringLiteral("</item>");
        // The sink gets one call per row; when a later row fails, the earlier ones have already
        // been delivered.
        sink(item);
    }
}

QString DbUtils::sql_xml(const QString& sql, const QVariantMap& params)
{
    QString out;
    try {
        sql_xml_rows(sql, params, [&out](const QString& item) { out += item; });
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Ошибка выполнения запроса ") + sql + QLatin1Char('|') + e.message());
    }
    return out;
}

QString DbUtils::browsesqls(const QString& sql, const QVariantMap& params)
{
    // Even a failed or empty query yields "<data></data>".
    return QStringLiteral("<data>") + sql_xml(sql, params) + QStringLiteral("</data>");
}

void DbUtils::db_log(const Query& q, const QString& table) { db_log(q, table, {}); }

void DbUtils::db_log(const Query& q, const QString& table, const std::vector<int>& masked)
{
    try {
        journal(q, table, nullptr, masked);
        // Commits all pending work on the main transaction, not only the JRNL row; a failure is
        // logged and not rethrown.
        db_.main().commit();
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Ошибка записи в журнал изменений|") + e.message());
    }
}

std::unique_ptr<Query> DbUtils::journalInsert()
{
    return std::make_unique<Query>(db_.main(), QStringLiteral("INSERT INTO JRNL (DAT, TIM, QUERY_UPD, OPER_NOM, TAB_NAME, PRMS) "
                                                              "VALUES (:DAT, :TIM, :QUERY_UPD, :OPER_NOM, :TAB_NAME, :PRMS)"));
}

void DbUtils::journal(const Query& q, const QString& table, Query* insert, const std::vector<int>& masked)
{
    QString prms;
    for (int i = 0;; ++i) {
        // paramText returns an empty text past the last parameter; count through the prepared ones
        if (i >= const_cast<Query&>(q).paramCount())
            break;
        // Masked positions are compared by index: masked {1} over values a, b, c gives
        // "a|*****|c|".
        const bool hidden = std::find(masked.begin(), masked.end(), i) != masked.end();
        prms += (hidden ? QStringLiteral("*****") : q.paramText(i)) + QLatin1Char('|');
    }
    // Date and time come from one clock reading, so DAT and TIM cannot disagree across midnight.
    const QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<Query> own = insert ? nullptr : journalInsert();
    // `own` holds the insert only when none was given and is destroyed on return; `j` refers to
    // whichever is in use.
    Query& j = insert ? *insert : *own;
    j.setParam(QStringLiteral("DAT"), now.date());
    // TIM is text with whole seconds.
    j.setParam(QStringLiteral("TIM"), now.time().toString(QStringLiteral("hh:mm:ss")));
    j.setParam(QStringLiteral("QUERY_UPD"), q.sql());
    // Without an operator source the operator is empty text.
    j.setParam(QStringLiteral("OPER_NOM"), operator_ ? operator_() : QString());
    j.setParam(QStringLiteral("TAB_NAME"), table);
    j.setParam(QStringLiteral("PRMS"), prms);
    j.execute();
}

QString DbUtils::exec_logged(const QString& sql, const QVariantMap& params, const QString& table)
{
    try {
        Query q(db_.main(), sql);
        bindMap(q, params);
        q.execute();
        // The change is committed before the journal row is written, so it stays even when db_log
        // fails; that failure is logged inside db_log and the result is still empty text.
        db_.main().commit();
        db_log(q, table);
        return QString();
    } catch (const DbError& e) {
        // The rollback drops any other uncommitted work on the main transaction as well.
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка выполнения запроса ") + sql + QLatin1Char('|') + e.message());
        return e.message();
    }
}

} // namespace kvp::db
