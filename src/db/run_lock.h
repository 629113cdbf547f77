#pragma once
#include <QString>
#include <memory>
#include "db/namespaces.h"

namespace kvp::db {

class Database;
class Transaction;

// A database-wide lock for one kind of bulk run (RUN_LOCKS row KIND): the run updates its row in a
// transaction of its own that stays open, without waiting, until the lock is released. A second run
// of the same kind, in this process, another one or on another workstation, finds the row locked;
// a run that dies frees it with its attachment (the engine rolls the transaction back).
class RunLock {
public:
    // The kinds of run that take a lock.
    static constexpr const char* kExport = "export";
    static constexpr const char* kMail = "mail";
    static constexpr const char* kBacklog = "backlog";

    RunLock(Database& db, const QString& kind);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock; false when another run holds it. Throws DbError on any other failure (a database
    // made before the table existed: the message says how to add it).
    bool acquire(const QString& holder = QString());
    void release() noexcept;
    bool held() const { return held_; }

    // "Выгрузка реестров уже выполняется на этом или другом рабочем месте. Повторите позже." and the
    // like for the other kinds.
    static QString busyText(const QString& kind);

private:
    Database& db_;
    QString kind_;
    std::unique_ptr<Transaction> tr_;
    bool held_ = false;
};

} // namespace kvp::db
