#pragma once
#include <QString>
#include <optional>
#include "db/namespaces.h"

namespace kvp::db {

// The pieces of SQL text that are not code: string literals and quoted names (a doubled quote stays
// inside), "--" comments up to the end of the line and "/* */" comments. The parameter translation of
// Query and the statement splitter of the script runner read SQL through it, so both agree on what a
// colon or a terminator inside a literal or a comment is.
struct SqlPiece {
    enum class Kind { Quoted, LineComment, BlockComment };
    Kind kind;
    qsizetype end; // the index just past the piece
};

// The piece that starts at text[i], or nothing when code starts there.
std::optional<SqlPiece> sql_piece_at(const QString& text, qsizetype i);

} // namespace kvp::db
