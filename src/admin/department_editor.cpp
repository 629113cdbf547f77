/*
 * Reads and writes the department rows of the BIS table: it loads one row into a DepartmentRecord,
 * checks field lengths, updates the row under the code it was loaded with, inserts new rows and
 * deletes unused ones. Every read closes its query and commits the main transaction; every write
 * rolls back and shows the error text on a DbError. A department's code cannot change, and the
 * department cannot be deleted, while users, shifts or payments refer to it. The NOKOMIS column
 * stores two check boxes as a single code.
 */
#include "admin/department_editor.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/field_check.h"
#include "db/query.h"
#include "util/user_dialogs.h"
#include "admin/namespaces.h"

namespace kvp::admin {

DepartmentEditor::DepartmentEditor(Database& db, DbUtils& utils, UserDialogs& dialogs)
    : db_(db), utils_(utils), dialogs_(dialogs)
{
}

// Encodes the two boxes: both give "3", external only "1", internal only "2", and neither an empty
// string, which write stores as NULL.
QString DepartmentEditor::nokomis(bool external, bool internal)
{
    if (external && internal)
        return QStringLiteral("3");
    if (external)
        return QStringLiteral("1");
    if (internal)
        return QStringLiteral("2");
    return QString();
}

// Inverse of nokomis: "3" gives {true, true}, "1" {true, false}, "2" {false, true}, and any other
// value, empty included, {false, false}.
std::pair<bool, bool> DepartmentEditor::nokomisBoxes(const QString& v)
{
    return {v == QLatin1String("1") || v == QLatin1String("3"), v == QLatin1String("2") || v == QLatin1String("3")};
}

// Returns (uid, name) pairs sorted by name, with the read transaction committed.
std::vector<std::pair<QString, QString>> DepartmentEditor::formats()
{
    std::vector<std::pair<QString, QString>> out;
    Query q(db_.main(), QStringLiteral("SELECT EXPFMT_UID,EXPFMT_NAME FROM EXP_FMT ORDER BY EXPFMT_NAME;"));
    for (q.open(); !q.eof(); q.next())
        out.emplace_back(q.text(0), q.text(1));
    q.close();
    db_.main().commit();
    return out;
}

// A code with no row yields a default record: empty strings and both boxes cleared.
DepartmentRecord DepartmentEditor::load(const QString& podr)
{
    DepartmentRecord r;
    Query q(db_.main(), QStringLiteral("SELECT PODR,PATH,KASSA,IPMSK,HDR,USR,EXPFMT_UID,NOKOMIS,CHK_HDR,ID,chkftr FROM BIS "
                                       "WHERE PODR=:PODR;"));
    q.setParam(QStringLiteral("PODR"), podr);
    q.open();
    if (!q.eof()) {
        r.podr = q.text(0);
        r.path = q.text(1);
        r.kassa = q.text(2);
        r.ipmsk = q.text(3);
        r.hdr = q.text(4);
        r.usr = q.text(5);
        r.expfmt_uid = q.text(6);
        std::tie(r.noExternal, r.noInternal) = nokomisBoxes(q.text(7));
        r.chk_hdr = q.text(8);
        r.id = q.text(9);
        r.chkftr = q.text(10);
    }
    q.close();
    db_.main().commit();
    return r;
}

// Counts references in three tables and lists only the non-zero ones, e.g. "пользователи (2),
// платежи (15)"; an empty result means nothing refers to the code. A DbError passes to the caller,
// which rolls back.
QString DepartmentEditor::usedBy(const QString& podr)
{
    static const struct {
        const char* sql;
        const char* what;
    } uses[] = {
        {"SELECT COUNT(*) FROM OPERATOR WHERE PODR = :P", "пользователи"},
        {"SELECT COUNT(*) FROM SMENA WHERE PODR = :P", "смены"},
        {"SELECT COUNT(*) FROM PAYMENTS WHERE PODR = :P", "платежи"},
    };
    QStringList found;
    for (const auto& u : uses) {
        Query q(db_.main(), QString::fromLatin1(u.sql));
        q.setParam(QStringLiteral("P"), podr);
        q.open();
        const qint64 n = q.integer(0);
        q.close();
        if (n > 0)
            found << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(u.what)).arg(n);
    }
    db_.main().commit();
    return found.join(QStringLiteral(", "));
}

// A blank code is refused first; otherwise the first field whose FieldCheck message is non-empty
// is returned, and an empty result means the record is accepted.
QString DepartmentEditor::check(const DepartmentRecord& r)
{
    if (r.podr.trimmed().isEmpty())
        return QStringLiteral("Укажите код подразделения.");
    // Holds references to the record's strings, so the table is valid only inside this call.
    const struct {
        const char* caption;
        const QString& value;
        int length;
    } fields[] = {{"Подразделение", r.podr, 10},  {"Путь выгрузки", r.path, 255}, {"Счет кассы", r.kassa, 25},
                  {"Маска IP", r.ipmsk, 100},     {"Заголовок", r.hdr, 500},      {"Польз. БИС", r.usr, 50},
                  {"Заголовок чека", r.chk_hdr, 1000}, {"Идентификатор", r.id, 20}, {"Клише чека", r.chkftr, 1000}};
    for (const auto& f : fields)
        if (const QString e = FieldCheck::text(QString::fromUtf8(f.caption), f.value, f.length); !e.isEmpty())
            return e;
    return QString();
}

bool DepartmentEditor::write(const QString& sql, const DepartmentRecord& r, const QString& loaded)
{
    try {
        Query q(db_.main(), sql);
        // The code is trimmed before binding, matching the trimmed comparison in save.
        const QVariantMap p{{QStringLiteral("PODR"), r.podr.trimmed()},
                            {QStringLiteral("PATH"), r.path},
                            {QStringLiteral("KASSA"), r.kassa},
                            {QStringLiteral("IPMSK"), r.ipmsk},
                            {QStringLiteral("HDR"), r.hdr},
                            {QStringLiteral("USR"), r.usr},
                            {QStringLiteral("EXPFMT_UID"), r.expfmt_uid.isEmpty() ? QVariant() : QVariant(r.expfmt_uid.toLongLong())},
                            {QStringLiteral("NOKOMIS"), nokomis(r.noExternal, r.noInternal).isEmpty()
                                                            ? QVariant()
                                                            : QVariant(nokomis(r.noExternal, r.noInternal))},
                            {QStringLiteral("CHK_HDR"), r.chk_hdr},
                            {QStringLiteral("ID"), r.id},
                            {QStringLiteral("CHKFTR"), r.chkftr},
                            {QStringLiteral("LOADED"), loaded}};
        DbUtils::bindMap(q, p);
        q.execute();
        // Only an update has a loaded code; zero rows then mean another workplace changed or
        // deleted the row, so nothing is logged or committed.
        if (!loaded.isEmpty() && q.rowsAffected() == 0) {
            db_.main().rollback();
            dialogs_.message(QStringLiteral("Запись изменена или удалена на другом рабочем месте."), QString(),
                             UserDialogs::Icon::Warning);
            return false;
        }
        // Logged before the commit, so the log entry belongs to the same transaction.
        utils_.db_log(q, QStringLiteral("BIS"));
        if (db_.main().active())
            db_.main().commit();
        return true;
    } catch (const DbError& e) {
        db_.main().rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
}

bool DepartmentEditor::save(const QString& loaded, const DepartmentRecord& r)
{
    QString refused = check(r);
    // The usage check runs only when the code changes, e.g. loading "01" and saving "02" while
    // users still name "01" is refused.
    if (refused.isEmpty() && r.podr.trimmed() != loaded) {
        // a new code for a department in use would leave its users, shifts and payments naming none
        try {
            if (const QString used = usedBy(loaded); !used.isEmpty())
                refused = QStringLiteral("Код подразделения %1 используется (%2) и не может быть изменен.").arg(loaded, used);
        } catch (const DbError& e) {
            // A failed usage read is rolled back, and its text becomes the refusal shown to the
            // user.
            db_.main().rollback();
            refused = e.userText();
        }
    }
    if (!refused.isEmpty()) {
        dialogs_.message(refused, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // WHERE uses the loaded code, so a rename updates the old row, and a row renamed elsewhere
    // matches no rows.
    return write(QStringLiteral("UPDATE BIS SET\nPODR=:PODR,\nPATH=:PATH,\nKASSA=:KASSA,\nHDR=:HDR,\nUSR=:USR,\nEXPFMT_UID=:EXPFMT_UID,\n"
                                "IPMSK=:IPMSK,\nCHK_HDR=:CHK_HDR,\nID=:ID,\nCHKFTR=:CHKFTR,\nNOKOMIS=:NOKOMIS\nWHERE PODR=:LOADED;"),
                 r, loaded);
}

bool DepartmentEditor::insert(const DepartmentRecord& r)
{
    if (const QString refused = check(r); !refused.isEmpty()) {
        dialogs_.message(refused, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // No loaded code is passed, so write skips the changed-elsewhere check.
    return write(QStringLiteral("INSERT INTO BIS (PATH,KASSA,IPMSK,PODR,HDR,USR,EXPFMT_UID,NOKOMIS,CHK_HDR,ID, chkftr) "
                                "VALUES (:PATH,:KASSA,:IPMSK,:PODR,:HDR,:USR,:EXPFMT_UID,:NOKOMIS,:CHK_HDR,:ID,:CHKFTR)"),
                 r, QString());
}

// Checks usage first, then asks; a refusal at either step returns false before anything is
// deleted.
bool DepartmentEditor::remove(const QString& podr)
{
    QString used;
    try {
        used = usedBy(podr);
    } catch (const DbError& e) {
        db_.main().rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    if (!used.isEmpty()) {
        dialogs_.message(QStringLiteral("Подразделение %1 нельзя удалить: на него ссылаются %2.").arg(podr, used), QString(),
                         UserDialogs::Icon::Warning);
        return false;
    }
    if (!dialogs_.askYesNo(QStringLiteral("Удалить подразделение %1?").arg(podr)))
        return false;
    try {
        Query q(db_.main(), QStringLiteral("DELETE FROM BIS WHERE PODR=:PODR;"));
        q.setParam(QStringLiteral("PODR"), podr);
        q.execute();
        utils_.db_log(q, QStringLiteral("BIS"));
        if (db_.main().active())
            db_.main().commit();
        return true;
    } catch (const DbError& e) {
        db_.main().rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
}

} // namespace kvp::admin
