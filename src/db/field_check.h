#pragma once
#include <QString>
#include "db/namespaces.h"

namespace kvp::db {

class DbError;

// Text typed by the cashier is checked before it reaches a statement, so a bad value gets a Russian
// message naming its field instead of the engine's English one; and a database error that still reaches
// the cashier is told in Russian.
class FieldCheck {
public:
    // Empty when the value may be stored in (or compared with) a column of maxChars characters (0: any
    // length) of the database's code page 1251; else "Недопустимые символы в поле "caption"." or
    // "Слишком длинное значение в поле "caption" (не более N символов).".
    static QString text(const QString& caption, const QString& value, int maxChars = 0);
};

} // namespace kvp::db
