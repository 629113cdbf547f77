/*
 * Runs administrator scripts by hand. load reads a file and decodes it, run passes the text to the
 * received-scripts runner and turns its result into a message, and executedLines lists every
 * script recorded in UPD_SQL. load and executedLines are static; run uses the database and log
 * given to the constructor.
 */
#include "exchange/manual_script.h"
#include "exchange/received_scripts.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "util/log.h"
#include <QFile>
#include <QFileInfo>
#include "exchange/namespaces.h"

namespace kvp::exchange {

ManualScript::Loaded ManualScript::load(const QString& path)
{
    Loaded l;
    l.fileName = QFileInfo(path).fileName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        l.message = QStringLiteral("Не удалось открыть файл ") + path + QStringLiteral(": ") + f.errorString();
        return l;
    }
    // decode yields nothing when the bytes fit neither accepted encoding, and the file is then
    // refused with no text.
    const std::optional<QString> text = ReceivedScripts::decode(f.readAll());
    if (!text) {
        l.message = QStringLiteral("Не удалось определить кодировку файла ") + l.fileName +
                    QStringLiteral(": сохраните его в UTF-8 или Windows-1251.");
        return l;
    }
    l.ok = true;
    l.text = *text;
    return l;
}

ManualScript::Outcome ManualScript::run(const QString& text, const QString& fileName)
{
    Outcome o;
    ReceivedScripts scripts(db_, log_);
    const ReceivedScripts::Run r = scripts.run(text, QString(), fileName);
    if (r.empty) {
        o.message = QStringLiteral("Скрипт не содержит ни одной команды.");
        return o;
    }
    o.ran = true;
    if (r.notRun) {
        o.message = QStringLiteral("Скрипт выполняется другим рабочим местом: выполненные части сохранены, остальные выполнит оно.");
        return o;
    }
    // -1 is the success result; executedLines shows the same value as executed.
    o.ok = r.result == -1;
    // the typed script's name as the record has it; the window's message starts with it too
    const QString name = fileName.isEmpty() ? QStringLiteral("Скрипт введенный вручную") : fileName;
    if (o.ok) {
        o.message = name + QStringLiteral(" успешно выполнен.");
    } else if (r.partsDone == 0) {
        o.message = name + QStringLiteral(" выполнен с ошибками. Изменения отменены. Подробности в логе.");
    } else {
        // Example: a script of 5 parts that failed in its third part has partsDone 2, so the
        // message reports parts 1-2 of 5 saved and part 3's changes undone.
        o.message = name + QStringLiteral(" выполнен с ошибками: части 1-%1 из %2 выполнены и сохранены, изменения части %3 "
                                          "отменены. Подробности в логе.")
                               .arg(r.partsDone)
                               .arg(r.parts)
                               .arg(r.partsDone + 1);
    }
    // The advice is appended on its own line, whatever the outcome.
    if (r.adviseCommit)
        o.message += QLatin1Char('\n') + QString::fromUtf8(ReceivedScripts::kCommitAdvice);
    return o;
}

QStringList ManualScript::executedLines(Database& db)
{
    QStringList lines;
    Transaction& tr = db.main();
    try {
        // a script the server sent and no desk has run yet is not an error
        Query q(tr, QStringLiteral("select s.dt, s.filename, s.v1||'.'||s.v2, case when res = -1 then 'Выполнен' "
                                   "when res is null then 'Не выполнен' else 'Ошибка выполнения' end from upd_sql s order by 1"));
        // Ordered by the first column, the record's date.
        for (q.open(); !q.eof(); q.next())
            lines << q.text(0) + QLatin1Char(' ') + q.text(1) + QLatin1Char(' ') + q.text(2) + QLatin1Char(' ') + q.text(3);
        q.close();
        // Commits the read so no transaction is left open; on a database error the lines already
        // gathered are kept and the error line follows them.
        tr.commit();
    } catch (const DbError& e) {
        tr.rollback();
        lines << QStringLiteral("Ошибка чтения списка скриптов: ") + e.message();
    }
    return lines;
}

} // namespace kvp::exchange
