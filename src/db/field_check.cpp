/*
 * Validates typed text against code page 1251 and a length limit, giving a Russian message, or an
 * empty string when it passes.
 */
#include "db/field_check.h"
#include "util/codepage.h"
#include "db/namespaces.h"

namespace kvp::db {


QString FieldCheck::text(const QString& caption, const QString& value, int maxChars)
{
    // Bad characters are reported before length.
    if (!cp1251::encodable(value))
        return QStringLiteral("Недопустимые символы в поле \"%1\".").arg(caption);
    if (maxChars > 0 && value.size() > maxChars)
        return QStringLiteral("Слишком длинное значение в поле \"%1\" (не более %2 символов).").arg(caption).arg(maxChars);
    return QString();
}

} // namespace kvp::db
