/*
 * Splits a schema script into single statements and runs them one at a time against the database.
 * split_script walks the text with sql_piece_at so literals and comments are stepped over whole,
 * cuts at the current terminator and lets SET TERM replace that terminator. ScriptRunner::run then
 * executes each statement in one Transaction, committing after every success and stopping at the
 * first DbError.
 */
#include "db/script_runner.h"
#include "db/database.h"
#include "db/sql_tokenizer.h"
#include <QRegularExpression>
#include "db/namespaces.h"

namespace kvp::db {

namespace {
bool isIsqlCommand(const QString& stmt)
{
    // The pattern is anchored at the start and matched against an already trimmed statement, so
    // only a statement that begins with one of these SET commands is left out.
    static const QRegularExpression re(
        QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|ECHO|BAIL|LIST|HEADING|PLANONLY|COUNT|STATS|WARNINGS|"
                       "BLOBDISPLAY|TIME|WIDTH|PLAN|ROWCOUNT)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(stmt).hasMatch();
}
} // namespace

QStringList split_script(const QString& script)
{
    QStringList out;
    QString term = QStringLiteral(";");
    QString cur;
    const qsizetype n = script.size();
    qsizetype i = 0;
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    auto flush = [&](const QString& stmt) {
        const QString s = stmt.trimmed();
        if (s.isEmpty())
            return;
        // With ";" as terminator, "SET TERM ^ ;" arrives here as "SET TERM ^", so the capture
        // makes "^" the terminator; a later "SET TERM ; ^" arrives as "SET TERM ;" and switches it
        // back.
        auto m = setTerm.match(s);
        if (m.hasMatch()) {
            term = m.captured(1);
            return;
        }
        if (isIsqlCommand(s))
            return;
        out << s;
    };
    while (i < n) {
        if (const auto piece = sql_piece_at(script, i)) {
            if (piece->kind == SqlPiece::Kind::Quoted)
                cur += script.mid(i, piece->end - i);
            else if (piece->kind == SqlPiece::Kind::BlockComment && !cur.trimmed().isEmpty())
                cur += script.mid(i, piece->end - i); // comments inside a trigger body stay with it
            // a "--" comment, and a block comment between statements, are dropped
            i = piece->end;
        } else if (script.mid(i, term.size()) == term) {
            // "SET TERM ^ ;" ends with the old terminator
            flush(cur);
            cur.clear();
            i += term.size();
        } else {
            cur += script[i];
            ++i;
        }
    }
    // The text after the last terminator counts too, so a final statement without a terminator is
    // still returned.
    flush(cur);
    return out;
}

ScriptResult ScriptRunner::run(const QString& script)
{
    ScriptResult r;
    Transaction tr(db_);
    for (const QString& stmt : split_script(script)) {
        // The log names each statement by at most its first 80 characters, with runs of whitespace
        // collapsed to single spaces.
        const QString head = stmt.left(80).simplified();
        // A COMMIT in the script only commits: it is not sent as a statement and does not count in
        // executed.
        if (stmt.compare(QStringLiteral("COMMIT"), Qt::CaseInsensitive) == 0 ||
            stmt.compare(QStringLiteral("COMMIT WORK"), Qt::CaseInsensitive) == 0) {
            tr.commit();
            continue;
        }
        try {
            tr.executeImmediate(stmt);
            tr.commit();
            ++r.executed;
            r.log += head + QStringLiteral(" - OK\n");
        } catch (const DbError& e) {
            // Only the failing statement's work is rolled back; the statements before it are
            // already committed, and the ones after it never run.
            tr.rollback();
            r.ok = false;
            r.failedStatement = stmt;
            r.error = e.message();
            r.log += head + QStringLiteral(" - ") + e.message() + QLatin1Char('\n');
            break;
        }
    }
    return r;
}

} // namespace kvp::db
