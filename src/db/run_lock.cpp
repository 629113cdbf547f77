/*
 * Keeps a database-wide lock per kind of bulk run by updating that kind's RUN_LOCKS row in a
 * transaction that stays open until release() rolls it back. acquire() first tries the update; if
 * no row exists yet, it adds the row in a separate committed transaction and tries once more. A
 * lock conflict at either step means another run holds the row. The destructor releases, and
 * busyText() gives the user message for a busy kind.
 */
#include "db/run_lock.h"
#include "db/database.h"
#include "db/query.h"
#include <QSysInfo>
#include <QCoreApplication>

namespace kvp::db {

RunLock::RunLock(Database& db, const QString& kind) : db_(db), kind_(kind) {}

RunLock::~RunLock() { release(); }

bool RunLock::acquire(const QString& holder)
{
    // A repeated call while the lock is held returns true without opening a second transaction.
    if (held_)
        return true;
    const QString who = (holder.isEmpty() ? QCoreApplication::applicationName() : holder) + QLatin1Char('@') +
                        QSysInfo::machineHostName() + QLatin1Char(':') +
                        QString::number(QCoreApplication::applicationPid());
    // Two attempts are enough: the first may find no row, and once the row has been added the
    // second update locks it. If the second attempt also touches no row, control reaches the final
    // false.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // tr_ holds the uncommitted row version, so keeping this transaction open is what keeps
        // the lock.
        tr_ = std::make_unique<Transaction>(db_);
        try {
            Query q(*tr_, QStringLiteral("update run_locks set holder = :HOLDER, started = current_timestamp"
                                         " where kind = :KIND"));
            q.setParam(QStringLiteral("HOLDER"), who.left(100));
            q.setParam(QStringLiteral("KIND"), kind_);
            q.execute();
            if (q.rowsAffected() > 0) {
                held_ = true;
                return true;
            }
        } catch (const DbError& e) {
            tr_.reset();
            if (e.lockConflict())
                return false;
            // Any other error whose message names RUN_LOCKS is taken as a database without the
            // table. It is rethrown with instructions added, and the original codes are kept.
            if (e.message().contains(QLatin1String("RUN_LOCKS"), Qt::CaseInsensitive))
                throw DbError(QStringLiteral("В базе данных нет таблицы RUN_LOCKS: добавьте ее командой"
                                             " \"kvp-db apply БАЗА schema/078_run_locks.sql\". ") + e.message(),
                              e.sqlcode(), e.gdscode());
            throw;
        }
        // No row matched, so the empty transaction is dropped before the row is added.
        tr_.reset();
        // No row for this kind yet: add it (a run adding it at the same time is as good) and lock it.
        Transaction add(db_);
        try {
            Query ins(add, QStringLiteral("update or insert into run_locks (kind) values (:KIND) matching (kind)"));
            ins.setParam(QStringLiteral("KIND"), kind_);
            ins.execute();
            add.commit();
        } catch (const DbError& e) {
            add.rollback();
            if (e.lockConflict())
                return false;
            throw;
        }
    }
    return false;
}

void RunLock::release() noexcept
{
    // When nothing is held, tr_ is null and this only clears held_.
    if (tr_)
        tr_->rollback();
    tr_.reset();
    held_ = false;
}

QString RunLock::busyText(const QString& kind)
{
    QString what;
    if (kind == QLatin1String(kExport))
        what = QStringLiteral("Выгрузка реестров");
    else if (kind == QLatin1String(kMail))
        what = QStringLiteral("Рассылка реестров");
    else if (kind == QLatin1String(kBacklog))
        what = QStringLiteral("Отправка неотправленных платежей на центральный сервер");
    else
        what = QStringLiteral("Эта операция");
    return what + QStringLiteral(" уже выполняется на этом или другом рабочем месте. Повторите позже.");
}

} // namespace kvp::db
