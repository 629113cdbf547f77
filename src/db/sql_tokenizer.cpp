/*
 * Reports whether a literal, a quoted name or a comment starts at one index of SQL text, and where
 * it ends, so callers can skip the whole piece.
 */
#include "db/sql_tokenizer.h"

namespace kvp::db {

std::optional<SqlPiece> sql_piece_at(const QString& text, qsizetype i)
{
    const qsizetype n = text.size();
    const QChar c = text[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        qsizetype j = i + 1;
        while (j < n) {
            if (text[j] == c) {
                // In 'it''s' the doubled quote is passed over two characters at a time, so the
                // piece ends just after the last quote.
                if (j + 1 < n && text[j + 1] == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        return SqlPiece{SqlPiece::Kind::Quoted, qMin(j + 1, n)};
    }
    if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
        const qsizetype j = text.indexOf(QLatin1Char('\n'), i);
        return SqlPiece{SqlPiece::Kind::LineComment, j < 0 ? n : j};
    }
    if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
        const qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
        return SqlPiece{SqlPiece::Kind::BlockComment, j < 0 ? n : j + 2};
    }
    return std::nullopt;
}

} // namespace kvp::db
