#pragma once
#include "util/codepage.h"
#include <QString>
#include "base/namespaces.h"

namespace kvp::base {

// The rules of a user's password, for the login field, "Изменить пароль" and the user editor.
struct PasswordRules {
    // The most characters the login field takes.
    static constexpr int kMaxLength = 10;

    // Why a new password is refused (empty when it is not): empty, longer than the login field takes, or
    // with characters code page 1251 has no place for. A password the login field cannot take, or one
    // stored as the same hash as another (every character without a place in code page 1251 is hashed as
    // "?"), would lock the user out or let others in.
    static QString refusal(const QString& password)
    {
        if (password.isEmpty())
            return QStringLiteral("Пароль не может быть пустым.");
        if (password.size() > kMaxLength)
            return QStringLiteral("Пароль не может быть длиннее %1 символов.").arg(kMaxLength);
        if (!util::cp1251::encodable(password))
            return QStringLiteral("Недопустимые символы в пароле: можно использовать русские и латинские буквы, цифры и знаки.");
        return QString();
    }
};

} // namespace kvp::base
