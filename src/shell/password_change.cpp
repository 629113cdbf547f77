/*
 * Changes the current operator's password after three prompts: the old password, the new one and
 * its repeat. Checks run in order: the old password's MD5 against the stored hash, the two new
 * entries against each other, then PasswordRules. The new hash is written to OPERATOR locally, or
 * sent as "pswdch" in central mode and confirmed by reading the row back.
 */
#include "shell/password_change.h"
#include "db/field_check.h"
#include "base/password_rules.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/md5.h"
#include "util/user_dialogs.h"
#include "shell/namespaces.h"

namespace kvp::shell {

PasswordChange::PasswordChange(WorkingState& ws, Database& db, Log& log, UserDialogs& dialogs)
    : ws_(ws), db_(db), log_(log), dialogs_(dialogs)
{
}

QString PasswordChange::storedPass()
{
    // The stored value is an MD5 text, compared with md5() of typed input; no row gives an empty
    // string. The commit ends the read transaction.
    Query q(db_.main(), QStringLiteral("SELECT PASS FROM OPERATOR WHERE OPER_NOM=:OPER_NOM"));
    q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
    q.open();
    const QString p = q.eof() ? QString() : q.text(0);
    q.close();
    db_.main().commit();
    return p;
}

QString PasswordChange::refusal(const QString& password) { return PasswordRules::refusal(password); }

PasswordChange::Result PasswordChange::run()
{
    const QString caption = QString::fromUtf8(kCaption);
    // Any cancelled prompt stops before the database is touched.
    const auto old = dialogs_.askText(caption, QStringLiteral("Введите старый пароль :"), QString(), true);
    if (!old)
        return Result::Cancelled;
    const auto pass1 = dialogs_.askText(caption, QStringLiteral("Введите новый пароль :"), QString(), true);
    if (!pass1)
        return Result::Cancelled;
    const auto pass2 = dialogs_.askText(caption, QStringLiteral("Введите новый пароль еще раз :"), QString(), true);
    if (!pass2)
        return Result::Cancelled;

    Result result = Result::Failed;
    try {
        // Returns inside the try skip the refreshLists call at the end.
        if (md5(*old) != storedPass()) {
            dialogs_.message(QStringLiteral("Неправильно введен старый пароль"));
            return Result::WrongOld;
        }
        if (*pass1 != *pass2) {
            dialogs_.message(QStringLiteral("Новый пароль и подтверждение не совпадают"));
            return Result::Mismatch;
        }
        if (const QString why = refusal(*pass1); !why.isEmpty()) {
            dialogs_.message(why);
            return Result::Refused;
        }
        const QString hash = md5(*pass1);
        // Central mode never writes PASS here: success is judged only by whether the reread row
        // now holds the new hash, so an unset centralRequest ends in the failure message.
        if (!ws_.central_mode.isEmpty()) {
            if (centralRequest)
                centralRequest(QStringLiteral("pswdch"), QStringLiteral("newpass=") + hash);
            if (storedPass() == hash) {
                ws_.cur_pass_hash = hash;
                dialogs_.message(QStringLiteral("Пароль изменен."));
                result = Result::Changed;
            } else {
                dialogs_.message(QStringLiteral("Не удалось изменить пароль."));
            }
        } else {
            Query q(db_.main(), QStringLiteral("UPDATE OPERATOR SET PASS=:PASS WHERE OPER_NOM=:OPER_NOM"));
            q.setParam(QStringLiteral("PASS"), hash);
            q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
            q.execute();
            db_.main().commit();
            ws_.cur_pass_hash = hash;
            log_.writelog(QStringLiteral("Пароль изменен"));
            dialogs_.message(QStringLiteral("Пароль изменен"));
            result = Result::Changed;
        }
    } catch (const DbError& e) {
        // A database error rolls back, shows its text, and leaves result at Failed.
        db_.main().rollback();
        dialogs_.message(QStringLiteral("Не удалось изменить пароль.") + QLatin1Char('\n') + e.userText(), QString(),
                         UserDialogs::Icon::Error);
    }
    // Reached only after an attempted change, whether it succeeded or failed.
    if (refreshLists)
        refreshLists();
    return result;
}

} // namespace kvp::shell
