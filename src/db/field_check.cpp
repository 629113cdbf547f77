#include "db/field_check.h"
#include "db/db_error.h"
#include "util/codepage.h"
#include "db/namespaces.h"

namespace kvp::db {

namespace {
// Firebird's status codes of the failures below
constexpr long kArithExcept = 335544321;      // arithmetic exception, numeric overflow, or string truncation
constexpr long kLockConflict = 335544345;     // lock conflict on no wait transaction
constexpr long kDeadlock = 335544336;         // deadlock / update conflicts with concurrent update
constexpr long kUniqueViolation = 335544665;  // violation of PRIMARY or UNIQUE KEY constraint
} // namespace

QString FieldCheck::text(const QString& caption, const QString& value, int maxChars)
{
    if (!cp1251::encodable(value))
        return QStringLiteral("Недопустимые символы в поле \"%1\".").arg(caption);
    if (maxChars > 0 && value.size() > maxChars)
        return QStringLiteral("Слишком длинное значение в поле \"%1\" (не более %2 символов).").arg(caption).arg(maxChars);
    return QString();
}

QString FieldCheck::errorText(const DbError& e)
{
    const QString m = e.message();
    if (m.contains(QStringLiteral("transliterate"), Qt::CaseInsensitive))
        return QStringLiteral("Введены символы, которые нельзя сохранить в базе данных.");
    // a text longer than its column: "string truncation" from the engine, "expected length N, actual M"
    // for a parameter
    if (m.contains(QStringLiteral("truncation"), Qt::CaseInsensitive) || m.contains(QStringLiteral("expected length")))
        return QStringLiteral("Слишком длинное значение: оно не помещается в поле базы данных.");
    if (e.gdscode() == kArithExcept)
        return QStringLiteral("Слишком большое число: оно не помещается в поле базы данных.");
    if (m.contains(QStringLiteral("user name and password are not defined")))
        return QStringLiteral("Неверное имя пользователя или пароль базы данных (dbuser= и dbpass= в fr.ini).");
    if (m.contains(QStringLiteral("network request")))
        return QStringLiteral("Нет связи с сервером базы данных.");
    if (m.contains(QStringLiteral("I/O error")) || m.contains(QStringLiteral("No such file")))
        return QStringLiteral("Файл базы данных не найден или недоступен.");
    if (e.gdscode() == kLockConflict || e.gdscode() == kDeadlock)
        return QStringLiteral("Запись сейчас изменяется на другом рабочем месте. Повторите действие позже.");
    if (e.gdscode() == kUniqueViolation)
        return QStringLiteral("Такая запись уже есть в базе данных.");
    return QStringLiteral("Ошибка базы данных: ") + m;
}

} // namespace kvp::db
