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

QStringList ReceivedScripts::split(const QString& text)
{
    QStringList out;
    QString cur;
    QChar quote;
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
    static const QRegularExpression re(QStringLiteral("^upd_(\\d)(\\d+)\\.sql$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QFileInfo(fileName).fileName());
    if (!m.hasMatch())
        return {0, 0};
    return {m.captured(1).toInt(), m.captured(2).toInt()};
}

std::optional<QString> ReceivedScripts::decode(const QByteArray& bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b = b.mid(3);
    if (b.contains('\0'))
        return std::nullopt;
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
    if (split(*text).isEmpty() && split_script(*text).isEmpty())
        return {false, QString(), QStringLiteral("В файле ") + fileName + QStringLiteral(" нет ни одной команды.")};
    Transaction& tr = db.main();
    QString id;
    try {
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
    return {true, id,
            QStringLiteral("Скрипт №%1 (%2, версия %3.%4) поставлен в очередь: рабочие места выполнят его при следующем входе.")
                .arg(id, fileName)
                .arg(v1)
                .arg(v2)};
}

int ReceivedScripts::execscript(const QString& text, const QString& id, const QString& fileName)
{
    log_.writelog(QStringLiteral("Запущен скрипт ") + fileName);
    int result = -1;
    const auto [v1, v2] = version(fileName);
    Transaction& tr = db_.main();
    QString lg;
    const QStringList statements = split(text);
    for (int i = 0; i < statements.size(); ++i) {
        const QString& st = statements[i];
        try {
            if (st.left(6).toUpper() == QLatin1String("SELECT")) {
                Query q(tr, st);
                q.open();
                const int n = q.fieldCount();
                for (; !q.eof(); q.next()) {
                    QString line;
                    for (int c = 0; c < n; ++c)
                        line += q.fieldInfo(c).name + QLatin1Char(':') + q.text(c) + QLatin1Char('|');
                    log_.writelog(line);
                }
                q.close();
            } else {
                tr.executeImmediate(st);
                lg += st + QStringLiteral(" - OK\r\n");
            }
        } catch (const DbError& e) {
            log_.writelog(QStringLiteral("Ошибка ") + e.message() + QStringLiteral(" при выполнении ") + st);
            lg += st + QStringLiteral(" - ") + e.message() + QStringLiteral("\r\n");
            result = i;
            break;
        }
    }
    if (tr.active()) {
        if (result == -1) {
            try {
                tr.commit();
                log_.writelog(QStringLiteral("Подтверждаем изменения."));
                lg += QStringLiteral("Подтверждаем изменения.\r\n");
            } catch (const DbError& e) {
                tr.rollback();
                log_.writelog(QStringLiteral("Ошибка ") + e.message() + QStringLiteral(" при подтверждении изменений"));
                lg += e.message() + QStringLiteral("\r\nОткатываем изменения из-за ошибки.\r\n");
                result = qMax(0, static_cast<int>(statements.size()) - 1);
            }
        } else {
            tr.rollback();
            log_.writelog(QStringLiteral("Откатываем изменения из-за ошибки."));
            lg += QStringLiteral("Откатываем изменения из-за ошибки.\r\n");
        }
    }
    if (lg.isEmpty())
        return result;
    const QString name = fileName.isEmpty() ? QStringLiteral("Скрипт введенный вручную") : fileName;
    try {
        Query q(tr);
        if (!id.isEmpty()) {
            q.setSql(QStringLiteral("update or insert into UPD_SQL (ID, LG, RES) values (:ID, :LG, :RES)  "));
            q.setParam(QStringLiteral("ID"), id);
        } else {
            q.setSql(QStringLiteral("insert into UPD_SQL (V1, V2, FILENAME, SQL, LG, RES) values (:V1, :V2, :FILENAME, :SQL, :LG, :RES)  "));
            q.setParam(QStringLiteral("V1"), v1);
            q.setParam(QStringLiteral("V2"), v2);
            q.setParam(QStringLiteral("FILENAME"), name);
            q.setParam(QStringLiteral("SQL"), text);
        }
        q.setParam(QStringLiteral("LG"), lg);
        q.setParam(QStringLiteral("RES"), result);
        q.execute();
        tr.commit();
    } catch (const DbError& e) {
        tr.rollback();
        log_.writelog(QStringLiteral("Ошибка при сохранении лога v1 v2 log ") + QString::number(v1) + QLatin1Char('|') +
                      QString::number(v2) + QLatin1Char('|') + lg);
    }
    return result;
}

void ReceivedScripts::runAtLogin()
{
    struct Script {
        QString id, sql, file;
    };
    QList<Script> scripts;
    Transaction& tr = db_.main();
    try {
        qint64 v1 = 0, v2 = 0;
        {
            Query q(tr, QStringLiteral("select first 1 s.v1, s.v2 from upd_sql s where res=-1 order by v1 desc, v2 desc"));
            q.open();
            if (!q.eof()) {
                v1 = q.integer(0);
                v2 = q.integer(1);
            }
        }
        Query q(tr, QStringLiteral("select id, sql, filename from upd_sql where res is null and v1 >= :v1 and v2 > :v2 order by id"));
        q.setParam(QStringLiteral("v1"), v1);
        q.setParam(QStringLiteral("v2"), v2);
        for (q.open(); !q.eof(); q.next())
            scripts.append({q.text(0), q.text(1), q.text(2)});
        q.close();
        tr.commit();
    } catch (const DbError& e) {
        tr.rollback();
        log_.writelog(QStringLiteral("Ошибка чтения полученных скриптов: ") + e.message());
        return;
    }
    for (const Script& s : scripts) {
        log_.writelog(QStringLiteral("Начало исполнения полученного скрипта №") + s.id + QStringLiteral(":\r\n") + s.sql);
        const int r = execscript(s.sql, s.id, s.file);
        log_.writelog(QStringLiteral("Скрипт №") + s.id +
                      (r == -1 ? QStringLiteral(" выполнен успешно.") : QStringLiteral(" выполнен с ошибками.")));
    }
}

} // namespace kvp::exchange
