/*
 * Reads, checks and writes rows of OPERATOR for the user editor. departments and load read inside
 * a transaction they commit themselves, and check validates the edited values. save, insert and
 * remove show a refusal message, or build a parameterised statement that write executes, journals
 * and commits. A DbError while writing is rolled back and shown here, so the callers only see
 * false. The administrator rules are judged against a freshly read row, and self_ (the number of
 * the logged-in user) stops a user from deleting, blocking or removing his own administrator role.
 */
#include "admin/user_editor.h"
#include "base/password_rules.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/field_check.h"
#include "db/query.h"
#include "util/md5.h"
#include "util/user_dialogs.h"
#include <QRegularExpression>
#include "admin/namespaces.h"

namespace kvp::admin {

UserEditor::UserEditor(Database& db, DbUtils& utils, UserDialogs& dialogs, QString self)
    : db_(db), utils_(utils), dialogs_(dialogs), self_(std::move(self))
{
}

// Returns each PODR of BIS in order and commits the read. A DbError from the query reaches the
// caller; the edit window catches it.
QStringList UserEditor::departments()
{
    QStringList out;
    Query q(db_.main(), QStringLiteral("SELECT PODR FROM BIS ORDER BY PODR;"));
    for (q.open(); !q.eof(); q.next())
        out << q.text(0);
    q.close();
    db_.main().commit();
    return out;
}

// PASS (index 2) is selected but never copied into the record. An unknown number leaves every
// field empty, which save and remove treat as a row removed elsewhere.
UserRecord UserEditor::load(const QString& oper_nom)
{
    UserRecord r;
    Query q(db_.main(), QStringLiteral("SELECT OPER_NOM,OPER,PASS,PODR,COMPORT,OPENDATE,PSWD,BLK,USRROL,SMENA_NOM,USR, OPERDAYS "
                                       "FROM OPERATOR WHERE OPER_NOM=:OPER_NOM;"));
    q.setParam(QStringLiteral("OPER_NOM"), oper_nom);
    q.open();
    if (!q.eof()) {
        r.oper_nom = q.text(0);
        r.oper = q.text(1);
        r.podr = q.text(3);
        r.comport = q.text(4);
        r.opendate = q.text(5);
        r.pswd = q.text(6);
        // Only the exact text "1" counts as blocked; NULL, "0" or any other text reads as false.
        r.blk = q.text(7) == QLatin1String("1");
        r.usrrol = q.text(8);
        r.smena_nom = q.text(9);
        r.usr = q.text(10);
        r.operdays = q.text(11);
    }
    q.close();
    db_.main().commit();
    return r;
}

// Counts role-"0" users whose BLK is not "1", leaving out `except`. COALESCE makes a NULL BLK
// count as not blocked, so 0 means `except` would be the last active administrator. The
// transaction is left open for the caller's commit.
int UserEditor::administrators(const QString& except)
{
    Query q(db_.main(), QStringLiteral("SELECT COUNT(*) FROM OPERATOR WHERE USRROL = '0' AND COALESCE(BLK, '') <> '1' "
                                       "AND OPER_NOM <> :EXCEPT"));
    q.setParam(QStringLiteral("EXCEPT"), except);
    q.open();
    const int n = static_cast<int>(q.integer(0));
    q.close();
    return n;
}

// Returns the first refusal text, or an empty string when every rule passes, so the order of the
// checks decides which message the user sees.
QString UserEditor::check(const UserRecord& r, const QString& password, bool passwordRequired)
{
    if (r.oper.trimmed().isEmpty())
        return QStringLiteral("Укажите имя пользователя.");
    if (const QString e = FieldCheck::text(QStringLiteral("Пользователь"), r.oper, 100); !e.isEmpty())
        return e;
    // Exactly one digit from 0 to 3: "0" and "3" pass, while " 1" and "10" fail. record() trims
    // the role before it gets here.
    static const QRegularExpression role(QStringLiteral("^[0-3]$"));
    if (!role.match(r.usrrol).hasMatch())
        return QStringLiteral("Роль пользователя должна быть числом от 0 до 3.");
    // At most six digits, with spaces allowed around them. An empty or blank field passes and is
    // later sent as 0 through toLongLong. "  12 " passes; "1234567" and "-1" fail.
    static const QRegularExpression days(QStringLiteral("^\\s*\\d{0,6}\\s*$"));
    if (!days.match(r.operdays).hasMatch())
        return QStringLiteral("Неверное значение в поле \"Кол-во дней\"");
    // Each optional text field is checked against its own length limit: port 20, register password
    // 30, БИС user 50.
    for (const auto& [caption, value, length] : {std::tuple{"№ порта ФР", r.comport, 20}, std::tuple{"Пароль ФР", r.pswd, 30},
                                                 std::tuple{"Польз. БИС", r.usr, 50}}) {
        if (const QString e = FieldCheck::text(QString::fromUtf8(caption), value, length); !e.isEmpty())
            return e;
    }
    // On save an empty password means the stored one is kept, so the rules run only when a
    // password was typed. insert passes passwordRequired, so an empty password goes to
    // PasswordRules::refusal as well.
    if (passwordRequired || !password.isEmpty())
        if (const QString why = PasswordRules::refusal(password); !why.isEmpty())
            return why;
    return QString();
}

// Runs one statement with named parameters and, when `returned` is given, reads the first column
// of its result (the RETURNING value). It then has db_log journal the statement, with the
// parameters listed in `masked` hidden.
bool UserEditor::write(const QString& sql, const QVariantMap& params, const std::vector<int>& masked, QString* returned)
{
    try {
        Query q(db_.main(), sql);
        DbUtils::bindMap(q, params);
        q.execute();
        if (returned)
            *returned = q.text(0);
        utils_.db_log(q, QStringLiteral("OPERATOR"), masked); // commits with its journal row
        // Commits only if a transaction is still open after db_log, so a second commit is never
        // issued on a closed one.
        if (db_.main().active())
            db_.main().commit();
        return true;
    } catch (const DbError& e) {
        // Any DbError from execute or from the journal is rolled back and shown as an error, and
        // the caller gets false.
        db_.main().rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
}

bool UserEditor::save(const UserRecord& r, const QString& password)
{
    QString refused = check(r, password, false);
    UserRecord before;
    if (refused.isEmpty()) {
        try {
            // The stored row, not the edited one, decides the administrator rules. A role changed
            // in the form therefore cannot avoid them.
            before = load(r.oper_nom);
            // An empty number means no row was found: the user was deleted or renumbered
            // elsewhere.
            if (before.oper_nom.isEmpty()) {
                refused = QStringLiteral("Запись изменена или удалена на другом рабочем месте.");
            } else if (before.usrrol == QLatin1String("0") && (r.usrrol != QLatin1String("0") || r.blk)) {
                if (r.oper_nom == self_)
                    refused = QStringLiteral("Нельзя лишить прав администратора или заблокировать самого себя.");
                else if (administrators(r.oper_nom) == 0)
                    refused = QStringLiteral("Нельзя лишить прав или заблокировать последнего администратора.");
                // Closes the transaction that administrators() left open.
                db_.main().commit();
            } else if (r.blk && r.oper_nom == self_) {
                refused = QStringLiteral("Нельзя лишить прав администратора или заблокировать самого себя.");
            }
        } catch (const DbError& e) {
            db_.main().rollback();
            refused = e.userText();
        }
    }
    if (!refused.isEmpty()) {
        dialogs_.message(refused, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // PASS is added to the statement only for a typed password, so an empty field keeps the stored
    // hash.
    const bool withPassword = !password.isEmpty();
    QString sql = QStringLiteral("UPDATE OPERATOR SET\nOPER=:OPER,\n");
    if (withPassword)
        sql += QStringLiteral("PASS=:PASS,\n");
    sql += QStringLiteral("PODR=:PODR,\nCOMPORT=:COMPORT,\nPSWD=:PSWD,\nBLK=:BLK,\nUSRROL=:USRROL,\nUSR=:USR,\nOPERDAYS=:OPERDAYS\n"
                          "WHERE OPER_NOM=:OPER_NOM;");
    // An unchecked BLK is sent as NULL rather than "0"; load reads both as unblocked. OPERDAYS is
    // sent as the trimmed text turned into a number, so a blank field gives 0.
    QVariantMap p{{QStringLiteral("OPER"), r.oper},         {QStringLiteral("PODR"), r.podr},
                  {QStringLiteral("COMPORT"), r.comport},   {QStringLiteral("PSWD"), r.pswd},
                  {QStringLiteral("BLK"), r.blk ? QVariant(QStringLiteral("1")) : QVariant()},
                  {QStringLiteral("USRROL"), r.usrrol},     {QStringLiteral("USR"), r.usr},
                  {QStringLiteral("OPERDAYS"), static_cast<qint64>(r.operdays.trimmed().toLongLong())},
                  {QStringLiteral("OPER_NOM"), r.oper_nom}};
    // Only the MD5 of the password is sent to the database.
    if (withPassword)
        p.insert(QStringLiteral("PASS"), util::md5(password));
    // The hash parameter is masked only when the statement contains it.
    return write(sql, p, withPassword ? std::vector<int>{1} : std::vector<int>{});
}

// Checks the values with a password required, then inserts without OPER_NOM and BLK. The database
// supplies the number, which comes back through RETURNING and is copied into r only when write
// succeeded.
bool UserEditor::insert(UserRecord& r, const QString& password)
{
    if (const QString refused = check(r, password, true); !refused.isEmpty()) {
        dialogs_.message(refused, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    const QVariantMap p{{QStringLiteral("OPER"), r.oper},       {QStringLiteral("PASS"), util::md5(password)},
                        {QStringLiteral("PODR"), r.podr},       {QStringLiteral("COMPORT"), r.comport},
                        {QStringLiteral("PSWD"), r.pswd},       {QStringLiteral("USRROL"), r.usrrol},
                        {QStringLiteral("USR"), r.usr},
                        {QStringLiteral("OPERDAYS"), static_cast<qint64>(r.operdays.trimmed().toLongLong())}};
    QString number;
    if (!write(QStringLiteral("INSERT INTO OPERATOR (OPER, PASS, PODR, COMPORT, PSWD, USRROL, USR, OPERDAYS)"
                              "VALUES (:OPER,:PASS,:PODR,:COMPORT,:PSWD,:USRROL,:USR, :OPERDAYS) RETURNING OPER_NOM"),
               p, {1}, &number))
        return false;
    r.oper_nom = number;
    return true;
}

// Reads the row, the user's shifts, payments and journal rows, and the other active administrators
// in one transaction. It then refuses, offers blocking instead, or asks and deletes.
bool UserEditor::remove(const QString& oper_nom)
{
    UserRecord r;
    qint64 shifts = 0, payments = 0, journal = 0;
    int others = 0;
    try {
        r = load(oper_nom);
        // A single row from RDB$DATABASE carries the three counts as subqueries, all sharing the
        // parameter N.
        Query q(db_.main(), QStringLiteral("SELECT (SELECT COUNT(*) FROM SMENA WHERE OPER_NOM = :N), "
                                           "(SELECT COUNT(*) FROM PAYMENTS WHERE OPER_NOM = :N), "
                                           "(SELECT COUNT(*) FROM JRNL WHERE OPER_NOM = :N) FROM RDB$DATABASE"));
        q.setParam(QStringLiteral("N"), oper_nom);
        q.open();
        shifts = q.integer(0);
        payments = q.integer(1);
        journal = q.integer(2);
        q.close();
        others = administrators(oper_nom);
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // The refusals come after the commit or rollback, so no transaction is open while a message is
    // shown.
    if (r.oper_nom.isEmpty()) {
        dialogs_.message(QStringLiteral("Запись изменена или удалена на другом рабочем месте."), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    if (oper_nom == self_) {
        dialogs_.message(QStringLiteral("Нельзя удалить самого себя."), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // Only deleting an administrator needs another active administrator. For example, an
    // administrator with others = 0 is refused.
    if (r.usrrol == QLatin1String("0") && others == 0) {
        dialogs_.message(QStringLiteral("Нельзя удалить последнего администратора."), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    if (shifts + payments + journal > 0) {
        // the shifts, payments and journal name the user: deleting would take them out of every list
        if (r.blk) {
            dialogs_.message(QStringLiteral("Пользователь %1 уже работал с программой (смен: %2, платежей: %3, записей журнала: %4) "
                                            "и не может быть удален; он заблокирован.")
                                 .arg(r.oper).arg(shifts).arg(payments).arg(journal),
                             QString(), UserDialogs::Icon::Warning);
            return false;
        }
        // The counts fill %2 to %4. For example, 3 shifts, 0 payments and 12 journal rows read
        // "смен: 3, платежей: 0, записей журнала: 12".
        if (!dialogs_.askYesNo(QStringLiteral("Пользователь %1 уже работал с программой (смен: %2, платежей: %3, записей журнала: %4) "
                                              "и не может быть удален. Заблокировать его?")
                                   .arg(r.oper).arg(shifts).arg(payments).arg(journal)))
            return false;
        // Blocking goes through write, so it is journalled and committed like any other edit.
        return write(QStringLiteral("UPDATE OPERATOR SET BLK=:BLK WHERE OPER_NOM=:OPER_NOM;"),
                     {{QStringLiteral("BLK"), QStringLiteral("1")}, {QStringLiteral("OPER_NOM"), oper_nom}}, {});
    }
    if (!dialogs_.askYesNo(QStringLiteral("Удалить пользователя %1?").arg(r.oper)))
        return false;
    return write(QStringLiteral("DELETE FROM OPERATOR WHERE OPER_NOM=:OPER_NOM;"), {{QStringLiteral("OPER_NOM"), oper_nom}}, {});
}

} // namespace kvp::admin
