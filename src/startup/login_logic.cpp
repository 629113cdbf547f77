/*
 * Runs the login steps against the OPERATOR table in the order the login window calls them.
 * activate() reads the unblocked users and the remembered index, and selectUser() fills the role,
 * address and department list for one user. login() checks the password hash and writes the chosen
 * user into the shared working state. Each read is followed by a commit, so no read transaction is
 * left open between calls. In central mode the two exchange hooks run around these reads.
 */
#include "startup/login_logic.h"
#include "startup/department_list.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "util/log.h"
#include "util/file_write.h"
#include "util/md5.h"
#include <QFile>
#include <QThread>
#include "startup/namespaces.h"

namespace kvp::startup {

LoginLogic::LoginLogic(WorkingState& ws, Database& db, Log& log, QString userFile)
    : pause([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }), ws_(ws), db_(db), log_(log),
      userFile_(std::move(userFile))
{
}

void LoginLogic::activate()
{
    if (!ws_.central_mode.isEmpty() && beforeUserList)
        beforeUserList();
    users_.clear();
    QString sql = QStringLiteral("SELECT OPER_NOM, OPER FROM OPERATOR WHERE BLK is Null");
    if (!ws_.central_mode.isEmpty())
        sql += QStringLiteral(" and usrrol='2'");
    sql += QStringLiteral(" ORDER BY OPER;");
    Query q(db_.main(), sql);
    for (q.open(); !q.eof(); q.next())
        users_.append(User{q.text(0), q.text(1)});
    q.close();
    db_.main().commit();

    initial_ = 0;
    QFile f(userFile_);
    if (f.open(QIODevice::ReadOnly)) {
        bool ok = false;
        // The file holds only the index as text: "3" with five users preselects the fourth, while
        // "7", a negative or an unreadable value keeps the first.
        const int i = QString::fromLatin1(f.readAll()).trimmed().toInt(&ok);
        if (ok && i >= 0 && i < users_.size())
            initial_ = i;
    }
}

void LoginLogic::selectUser(int index)
{
    departments_.clear();
    podrIndex_ = -1;
    role_.clear();
    if (index < 0 || index >= users_.size())
        return;
    address_ = DepartmentList::clientAddress(db_);
    log_.writelog(QStringLiteral("Адрес рабочего места: ") + address_);
    QString podr;
    Query q(db_.main(), QStringLiteral("SELECT PODR, USRROL, SMENA_NOM FROM OPERATOR WHERE OPER_NOM=:OPER_NOM"));
    q.setParam(QStringLiteral("OPER_NOM"), users_[index].oper_nom);
    q.open();
    if (!q.eof()) {
        podr = q.text(0);
        role_ = q.text(1);
    }
    q.close();
    // Central mode always treats the user as a cashier, whatever USRROL holds, so the cashier
    // filter applies.
    if (!ws_.central_mode.isEmpty())
        role_ = QStringLiteral("2");
    departments_ = DepartmentList::load(db_, role_, address_, ws_.fixed_podr);
    db_.main().commit();
    // indexOf gives -1 when the user's own department is not offered, and qMax turns that into 0.
    // So ["0102","0103"] with PODR "0101" preselects "0102".
    podrIndex_ = departments_.isEmpty() ? -1 : qMax(0, static_cast<int>(departments_.indexOf(podr)));
}

LoginLogic::Result LoginLogic::login(int userIndex, const QString& podr, const QString& password)
{
    if (userIndex < 0 || userIndex >= users_.size())
        return Result::NoUser;
    if (podr.isEmpty())
        return Result::NoDepartment;
    const User& u = users_[userIndex];
    // cur_oper_nom and cur_podr are set before the password check because afterChoice runs with
    // them; a wrong password clears cur_oper_nom again, while cur_podr keeps the chosen code.
    ws_.cur_oper_nom = u.oper_nom;
    ws_.cur_podr = podr;
    if (!ws_.central_mode.isEmpty() && afterChoice)
        afterChoice();

    QString pass;
    Query q(db_.main(), QStringLiteral("SELECT PASS FROM OPERATOR WHERE OPER_NOM=:OPER_NOM"));
    q.setParam(QStringLiteral("OPER_NOM"), u.oper_nom);
    q.open();
    const bool found = !q.eof();
    if (found)
        pass = q.text(0);
    q.close();
    db_.main().commit();

    // Only the user's own password opens the workstation; there is no service password.
    if (!found || pass.isEmpty() || md5(password).compare(pass, Qt::CaseInsensitive) != 0) {
        ws_.cur_oper_nom.clear();
        log_.writelog(QStringLiteral("Неправильный пароль пользователя ") + u.oper);
        // from the third wrong password in a row each further try waits, so passwords cannot be tried fast
        if (++wrongInARow_ >= kFreeTries && pause)
            pause(kWrongPause);
        return Result::WrongPassword;
    }
    // An accepted login restarts the count of wrong tries, so the next wrong password is again
    // answered at once.
    wrongInARow_ = 0;
    ws_.cur_pass_hash = pass;
    // the previous "user" file stays when the new one cannot be written
    userFileError_ = write_file_whole(userFile_, QByteArray::number(userIndex));
    if (!userFileError_.isEmpty())
        log_.writelog(userFileError_);
    return Result::Accepted;
}

} // namespace kvp::startup
