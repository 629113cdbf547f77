/*
 * Turns script files and typed text into SQL statements and runs them against UPD_SQL records.
 * `version` reads the version from a file name, `decode` picks UTF-8 or code page 1251, and
 * `queue` stores a file as a new unrun row on the server. `run` splits a script into parts at
 * COMMIT statements and runs each part in its own transaction together with the update of its
 * UPD_SQL row, so `rowId` and the log text `lg` carry over from part to part. `runAtLogin` reads
 * the pending rows in the main transaction, commits it, and then runs them in order through `run`.
 * `makeRoom` works inside the caller's transaction and leaves the commit to the caller.
 */
#include "exchange/received_scripts.h"
#include "db/database.h"
#include "db/query.h"
#include "db/db_error.h"
#include "db/script_runner.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QFileInfo>
#include <QStringDecoder>
#include <QRegularExpression>
#include "exchange/namespaces.h"

namespace kvp::exchange {

// Quotes are tracked so that a "`" inside '…' or "…" stays in the statement. A quote closes only
// at the same character. For example, "a '`' b`c" gives "a '`' b" and "c".
QStringList ReceivedScripts::split(const QString& text)
{
    QStringList out;
    QString cur;
    QChar quote;
    // Only leading blanks are cut here; trailing text is kept as is. A piece made only of blanks
    // is dropped.
    auto flush = [&] {
        int i = 0;
        while (i < cur.size() && cur[i].isSpace())
            ++i;
        const QString s = cur.mid(i);
        if (!s.trimmed().isEmpty())
            out << s;
        cur.clear();
    };
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('`')) {
            flush();
            continue;
        }
        cur += c;
    }
    flush();
    return out;
}

std::pair<int, int> ReceivedScripts::version(const QString& fileName)
{
    // The first digit is the major version and the remaining digits the minor one. At least two
    // digits are needed, so "upd_2.sql" gives (0, 0), while "UPD_2016.SQL" matches as (2, 16).
    static const QRegularExpression re(QStringLiteral("^upd_(\\d)(\\d+)\\.sql$"), QRegularExpression::CaseInsensitiveOption);
    // Only the last path component is matched, so a directory in `fileName` does not matter.
    const QRegularExpressionMatch m = re.match(QFileInfo(fileName).fileName());
    if (!m.hasMatch())
        return {0, 0};
    return {m.captured(1).toInt(), m.captured(2).toInt()};
}

std::optional<QString> ReceivedScripts::decode(const QByteArray& bytes)
{
    QByteArray b = bytes;
    // The byte order mark is removed before both the NUL check and the decoding.
    if (b.startsWith("\xEF\xBB\xBF"))
        b = b.mid(3);
    // A NUL byte refuses the text even when the rest is valid UTF-8.
    if (b.contains('\0'))
        return std::nullopt;
    // After one call of `decode`, `hasError` tells whether any byte sequence was not valid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(b);
    if (!utf8.hasError())
        return text;
    if (b.contains('\x98')) // no character of code page 1251 has this byte
        return std::nullopt;
    return cp1251::decode(b);
}

ReceivedScripts::Queued ReceivedScripts::queue(Database& db, const QString& fileName, const QByteArray& bytes)
{
    // A name that yields (0, 0), such as "upd_00.sql", is refused like a name without a version.
    const auto [v1, v2] = version(fileName);
    if (v1 == 0 && v2 == 0)
        return {false, QString(),
                QStringLiteral("Имя скрипта ") + fileName +
                    QStringLiteral(" не содержит версии: нужно имя вида upd_2016.sql (версия 2.16), иначе рабочие места "
                                   "его не выполнят.")};
    const std::optional<QString> text = decode(bytes);
    if (!text)
        return {false, QString(), QStringLiteral("Не удалось определить кодировку файла ") + fileName +
                                      QStringLiteral(": сохраните его в UTF-8 или Windows-1251.")};
    // The file has commands if either way of splitting finds a statement.
    if (split(*text).isEmpty() && split_script(*text).isEmpty())
        return {false, QString(), QStringLiteral("В файле ") + fileName + QStringLiteral(" нет ни одной команды.")};
    // The main transaction is used here; it is committed on success and rolled back on a database
    // error.
    Transaction& tr = db.main();
    QString id;
    try {
        // The id is drawn from the generator before the insert, so the message below can report
        // it.
        Query g(tr, QStringLiteral("select gen_id(\"GEN_UPD_SQL_ID\", 1) from rdb$database"));
        g.open();
        id = g.text(0);
        g.close();
        Query q(tr, QStringLiteral("insert into UPD_SQL (ID, V1, V2, FILENAME, SQL) values (:ID, :V1, :V2, :FILENAME, :SQL)"));
        q.setParam(QStringLiteral("ID"), id);
        q.setParam(QStringLiteral("V1"), v1);
        q.setParam(QStringLiteral("V2"), v2);
        q.setParam(QStringLiteral("FILENAME"), fileName);
        q.setParam(QStringLiteral("SQL"), *text);
        q.execute();
        tr.commit();
    } catch (const DbError& e) {
        tr.rollback();
        return {false, QString(), QStringLiteral("Скрипт не поставлен в очередь: ") + e.userText()};
    }
    // The two-string `arg` fills %1 and %2, and the next two calls fill %3 and %4.
    return {true, id,
            QStringLiteral("Скрипт №%1 (%2, версия %3.%4) поставлен в очередь: рабочие места выполнят его при следующем входе.")
                .arg(id, fileName)
                .arg(v1)
                .arg(v2)};
}

namespace {

bool is_commit(const QString& statement)
{
    // Blanks, case and trailing semicolons are normalised, so "  commit;;" counts as COMMIT.
    QString s = statement.simplified().toUpper();
    while (s.endsWith(QLatin1Char(';')))
        s.chop(1);
    return s == QLatin1String("COMMIT") || s == QLatin1String("COMMIT WORK");
}

bool is_ddl(const QString& statement)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(CREATE|ALTER|DROP|RECREATE|DECLARE|COMMENT)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(statement).hasMatch();
}

// Failures that say nothing about the script: another desk holds the row, the metadata is in use, the
// connection went. The script is tried again at the next login.
bool is_transient(const DbError& e)
{
    const QString m = e.message();
    // a statement stopped by its bound is tried again at the next login, as a lost connection is
    return e.lockConflict() || e.connectionLost() || e.cancelled() ||
           (m.contains(QLatin1String("object"), Qt::CaseInsensitive) && m.contains(QLatin1String("in use"), Qt::CaseInsensitive));
}

// Used only with `ddl`, to suggest a COMMIT when a part first changes the structure and then uses
// the new names.
bool is_unknown_name(const DbError& e)
{
    return e.message().contains(QLatin1String("Column unknown"), Qt::CaseInsensitive) ||
           e.message().contains(QLatin1String("Table unknown"), Qt::CaseInsensitive);
}

} // namespace

QStringList ReceivedScripts::statements(const QString& text)
{
    // A "`" anywhere in the text, even inside quotes, selects the "`" splitting.
    return text.contains(QLatin1Char('`')) ? split(text) : split_script(text);
}

int ReceivedScripts::execscript(const QString& text, const QString& id, const QString& fileName)
{
    const Run r = run(text, id, fileName);
    return r.notRun ? kNotRun : r.result;
}

ReceivedScripts::Run ReceivedScripts::run(const QString& text, const QString& id, const QString& fileName)
{
    log_.writelog(QStringLiteral("Запущен скрипт ") + fileName);
    Run out;
    const auto [v1, v2] = version(fileName);
    const bool received = !id.isEmpty();
    const QString name = fileName.isEmpty() ? QStringLiteral("Скрипт введенный вручную") : fileName;

    // the parts: statements between "COMMIT"s, each with its number in the whole script
    const QStringList all = statements(text);
    // Consecutive COMMITs make no empty part, and a trailing empty part is dropped. For example,
    // [A, COMMIT, COMMIT, B, COMMIT] gives parts [[0], [3]]. A script made only of COMMITs keeps
    // one empty part.
    QList<QList<int>> parts{{}};
    for (int i = 0; i < all.size(); ++i) {
        if (is_commit(all[i])) {
            if (!parts.last().isEmpty())
                parts.append(QList<int>());
        } else {
            parts.last().append(i);
        }
    }
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    out.parts = static_cast<int>(parts.size());
    // A typed script with no statements records nothing. A received empty script still runs one
    // empty part, so its row gets RES -1.
    if (!received && all.isEmpty()) {
        out.empty = true;
        return out;
    }

    // For a typed script this stays empty until its first part commits and creates the row.
    QString rowId = id;
    QString lg;
    // The part's transaction has been rolled back by now, so the failure is written in a fresh
    // one. A received row is updated only while RES is null. A typed script with no row yet is
    // inserted with PART set to the parts done. An error here is only logged.
    auto recordFailure = [&](int part) {
        Transaction tr(db_);
        try {
            Query q(tr);
            if (received) {
                q.setSql(QStringLiteral("update UPD_SQL set LG = :LG, RES = :RES where ID = :ID and RES is null"));
                q.setParam(QStringLiteral("ID"), rowId);
            } else if (rowId.isEmpty()) {
                q.setSql(QStringLiteral("insert into UPD_SQL (V1, V2, FILENAME, SQL, LG, RES, PART) values (:V1, :V2, :FILENAME, :SQL, :LG, :RES, :PART)"));
                q.setParam(QStringLiteral("V1"), v1);
                q.setParam(QStringLiteral("V2"), v2);
                q.setParam(QStringLiteral("FILENAME"), name);
                q.setParam(QStringLiteral("SQL"), text);
                q.setParam(QStringLiteral("PART"), part);
            } else {
                q.setSql(QStringLiteral("update UPD_SQL set LG = :LG, RES = :RES where ID = :ID"));
                q.setParam(QStringLiteral("ID"), rowId);
            }
            q.setParam(QStringLiteral("LG"), lg);
            q.setParam(QStringLiteral("RES"), out.result);
            q.execute();
            tr.commit();
        } catch (const DbError& e) {
            tr.rollback();
            log_.writelog(QStringLiteral("Ошибка при сохранении лога v1 v2 log ") + QString::number(v1) + QLatin1Char('|') +
                          QString::number(v2) + QLatin1Char('|') + lg);
        }
    };

    // `part` advances only through the claim below or the `++part` after a part's commit.
    for (int part = 0; part < parts.size();) {
        Transaction tr(db_);
        QString failure;
        bool transient = false;
        try {
            if (!rowId.isEmpty()) {
                // the row is this desk's for the part: another desk that holds it runs it (a script run by
                // hand is claimed from its second part on, once its row exists)
                Query c(tr, QStringLiteral("select coalesce(PART, 0), LG from UPD_SQL where ID = :ID and RES is null with lock"));
                c.setParam(QStringLiteral("ID"), rowId);
                c.open();
                // No row means RES is already set or the row is gone, so the script is left alone.
                if (c.eof()) {
                    log_.writelog(QStringLiteral("Скрипт №") + rowId + QStringLiteral(" уже выполнен другим рабочим местом"));
                    out.notRun = true;
                    return out;
                }
                // A resumed run starts at the part the row records, so parts committed before a
                // crash are not run again.
                part = static_cast<int>(c.integer(0));
                // The earlier log text is kept only when parts were done before; a fresh run
                // starts an empty log.
                lg = part > 0 ? c.text(1) : QString();
                c.close();
                if (afterClaim)
                    afterClaim(rowId);
            }
        } catch (const DbError& e) {
            // Any failure to claim, a lock conflict included, leaves the row untouched with RES
            // null.
            tr.rollback();
            log_.writelog(QStringLiteral("Скрипт №") + rowId +
                          (e.lockConflict() ? QStringLiteral(" выполняет другое рабочее место")
                                            : QStringLiteral(" не выполнен: ") + e.message()));
            out.notRun = true;
            return out;
        }
        out.partsDone = part;
        if (part >= parts.size()) {
            // every part done, the result not written (a script whose text lost parts since): done
            try {
                Query q(tr, QStringLiteral("update UPD_SQL set RES = -1 where ID = :ID"));
                q.setParam(QStringLiteral("ID"), rowId);
                q.execute();
                tr.commit();
            } catch (const DbError& e) {
                tr.rollback();
                log_.writelog(QStringLiteral("Скрипт №") + rowId + QStringLiteral(" не выполнен: ") + e.message());
                out.notRun = true;
                return out;
            }
            break;
        }

        // Set once any statement of this part has changed the structure; used for the commit
        // advice.
        bool ddl = false;
        int failed = -1;
        for (int i : parts[part]) {
            const QString& st = all[i];
            try {
                // A statement starting with SELECT has its rows logged as "NAME:value|" but does
                // not enter `lg`.
                if (st.left(6).toUpper() == QLatin1String("SELECT")) {
                    Query q(tr, st);
                    q.open();
                    const int n = q.fieldCount();
                    for (; !q.eof(); q.next()) {
                        QString line;
                        for (int col = 0; col < n; ++col)
                            line += q.fieldInfo(col).name + QLatin1Char(':') + q.text(col) + QLatin1Char('|');
                        log_.writelog(line);
                    }
                    q.close();
                } else {
                    tr.executeImmediate(st);
                    lg += st + QStringLiteral(" - OK\r\n");
                }
                ddl = ddl || is_ddl(st);
            } catch (const DbError& e) {
                log_.writelog(QStringLiteral("Ошибка ") + e.message() + QStringLiteral(" при выполнении ") + st);
                lg += st + QStringLiteral(" - ") + e.message() + QStringLiteral("\r\n");
                // The number is the statement's index in the whole script, not within the part.
                failed = i;
                transient = is_transient(e);
                out.adviseCommit = ddl && is_unknown_name(e);
                break;
            }
        }

        if (failed < 0) {
            const bool last = part + 1 == parts.size();
            // For example, the first of three parts gives "Часть 1 из 3 выполнена."; the last part
            // gives the confirmation text.
            const QString done = last ? QStringLiteral("Подтверждаем изменения.")
                                      : QStringLiteral("Часть %1 из %2 выполнена.").arg(part + 1).arg(parts.size());
            const QString lgDone = lg + done + QStringLiteral("\r\n");
            try {
                // the record goes with the part's own changes: both or neither
                Query q(tr);
                // A typed script gets its row in the same transaction as its first part.
                if (rowId.isEmpty()) {
                    Query g(tr, QStringLiteral("select gen_id(\"GEN_UPD_SQL_ID\", 1) from rdb$database"));
                    g.open();
                    rowId = g.text(0);
                    g.close();
                    q.setSql(QStringLiteral("insert into UPD_SQL (ID, V1, V2, FILENAME, SQL, LG, RES, PART) values (:ID, :V1, :V2, :FILENAME, :SQL, :LG, :RES, :PART)"));
                    q.setParam(QStringLiteral("V1"), v1);
                    q.setParam(QStringLiteral("V2"), v2);
                    q.setParam(QStringLiteral("FILENAME"), name);
                    q.setParam(QStringLiteral("SQL"), text);
                } else {
                    q.setSql(QStringLiteral("update UPD_SQL set LG = :LG, RES = :RES, PART = :PART where ID = :ID"));
                }
                q.setParam(QStringLiteral("ID"), rowId);
                q.setParam(QStringLiteral("LG"), lgDone);
                // RES stays null between parts, so the claim query still finds the row for the
                // next part.
                if (last)
                    q.setParam(QStringLiteral("RES"), -1);
                else
                    q.setParamNull(QStringLiteral("RES"));
                // PART holds the count of parts done, and the claim reads it back as the next part
                // to run.
                q.setParam(QStringLiteral("PART"), part + 1);
                q.execute();
                tr.commit();
                if (afterCommit)
                    afterCommit(rowId);
                log_.writelog(done);
                lg = lgDone;
                // `continue` goes back through the claim, which now also runs for a typed script
                // because `rowId` is set.
                out.partsDone = ++part;
                continue;
            } catch (const DbError& e) {
                // structure changes take effect at commit: a unique index over duplicates fails here
                log_.writelog(QStringLiteral("Ошибка ") + e.message() + QStringLiteral(" при подтверждении изменений"));
                lg += e.message() + QStringLiteral("\r\n");
                // A commit failure is charged to the part's last statement, or to 0 for an empty
                // part.
                failed = parts[part].isEmpty() ? 0 : parts[part].last();
                transient = is_transient(e);
                // The insert that would have created the row was rolled back, so `recordFailure`
                // must insert it instead.
                if (!received && out.partsDone == 0)
                    rowId.clear(); // the row was to be made with this part
            }
        }

        tr.rollback();
        log_.writelog(QStringLiteral("Откатываем изменения из-за ошибки."));
        lg += QStringLiteral("Откатываем изменения из-за ошибки.\r\n");
        if (out.adviseCommit) {
            log_.writelog(QString::fromUtf8(kCommitAdvice));
            lg += QString::fromUtf8(kCommitAdvice) + QStringLiteral("\r\n");
        }
        // Only a received script is left for the next login; a typed script's transient failure is
        // still recorded.
        if (received && transient) {
            log_.writelog(QStringLiteral("Скрипт №") + rowId + QStringLiteral(" будет выполнен при следующем входе"));
            out.notRun = true;
            return out;
        }
        out.result = failed;
        recordFailure(part);
        return out;
    }
    out.result = -1;
    return out;
}

void ReceivedScripts::makeRoom(Transaction& tr, Log& log, const QString& id, const QString& sql)
{
    // A blank id has nothing to make room for.
    if (id.trimmed().isEmpty())
        return;
    Query q(tr, QStringLiteral("select sql from UPD_SQL where ID = :ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    const bool held = !q.eof();
    const QString local = held ? q.text(0) : QString();
    q.close();
    // The same text under the same id leaves the local row in place.
    if (!held || local == sql)
        return;
    Query g(tr, QStringLiteral("select gen_id(\"GEN_UPD_SQL_ID\", 1) from rdb$database"));
    g.open();
    const QString moved = g.text(0);
    g.close();
    // The local row is copied under a new generator id and then deleted, in the caller's
    // transaction; nothing is committed here.
    Query m(tr, QStringLiteral("insert into UPD_SQL (ID, V1, V2, FILENAME, SQL, LG, RES, DT, PART) "
                               "select :NEW_ID, V1, V2, FILENAME, SQL, LG, RES, DT, PART from UPD_SQL where ID = :ID"));
    m.setParam(QStringLiteral("NEW_ID"), moved);
    m.setParam(QStringLiteral("ID"), id);
    m.execute();
    Query d(tr, QStringLiteral("delete from UPD_SQL where ID = :ID"));
    d.setParam(QStringLiteral("ID"), id);
    d.execute();
    log.writelog(QStringLiteral("Номер скрипта ") + id + QStringLiteral(" занят скриптом этого рабочего места: он перенесен под номер ") +
                 moved + QStringLiteral(", полученный скрипт сохранен для выполнения"));
}

void ReceivedScripts::runAtLogin()
{
    struct Script {
        QString id, sql, file;
        bool failed;
    };
    QList<Script> scripts;
    Transaction& tr = db_.main();
    try {
        // Stays (0, 0) when no script has succeeded, so every pending script qualifies.
        qint64 v1 = 0, v2 = 0;
        {
            Query q(tr, QStringLiteral("select first 1 s.v1, s.v2 from upd_sql s where res=-1 order by v1 desc, v2 desc"));
            q.open();
            if (!q.eof()) {
                v1 = q.integer(0);
                v2 = q.integer(1);
            }
        }
        // a failed script above the newest successful one holds back the scripts after it
        Query q(tr, QStringLiteral("select id, sql, filename, res from upd_sql where (res is null or res >= 0) and "
                                   "((v1 > :v1) or (v1 = :v1 and v2 > :v2)) order by v1, v2, id"));
        q.setParam(QStringLiteral("v1"), v1);
        q.setParam(QStringLiteral("v2"), v2);
        for (q.open(); !q.eof(); q.next())
            scripts.append({q.text(0), q.text(1), q.text(2), !q.isNull(3)});
        q.close();
        // The main transaction is committed before the scripts run, since `run` uses transactions
        // of its own.
        tr.commit();
    } catch (const DbError& e) {
        tr.rollback();
        log_.writelog(QStringLiteral("Ошибка чтения полученных скриптов: ") + e.message());
        return;
    }
    for (const Script& s : scripts) {
        // A failed script earlier in version order blocks every script after it.
        if (s.failed) {
            log_.writelog(QStringLiteral("Скрипт №") + s.id +
                          QStringLiteral(" выполнен с ошибками, следующие скрипты не выполняются до его исправления."));
            return;
        }
        log_.writelog(QStringLiteral("Начало исполнения полученного скрипта №") + s.id + QStringLiteral(":\r\n") + s.sql);
        const Run r = run(s.sql, s.id, s.file);
        if (r.notRun)
            return; // the rest waits for it
        log_.writelog(QStringLiteral("Скрипт №") + s.id +
                      (r.result == -1 ? QStringLiteral(" выполнен успешно.") : QStringLiteral(" выполнен с ошибками.")));
        // A script that fails in this run also stops the chain.
        if (r.result != -1)
            return;
    }
}

} // namespace kvp::exchange
