#pragma once
#include "db/db_error.h"
#include <QString>
#include <chrono>
#include <memory>
#include <set>
#include "db/namespaces.h"

namespace kvp::db {

class Transaction;

// One attachment to a Firebird database. A bare path opens the file through the embedded engine,
// "host:path" or "host/port:path" goes to a server. The connection character set is UTF8 (the
// database itself is WIN1251); SQL dialect 3. The two transactions of the workstation, main and
// entry, share the attachment; a third, read-only one carries the main window's payment list cursor,
// which stays open while the list is read in the background and must not end with main's commits.
class Database {
public:
    // A database this program creates: its page size and the page cache kept in its header.
    static constexpr int kPageSize = 8192;
    static constexpr int kPageBuffers = 8192;

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void attach(const QString& connection, const QString& user, const QString& password);
    void detach() noexcept;
    bool attached() const;
    // The connection to the server was lost: every transaction of the attachment is forgotten (the server
    // rolls it back) and the attachment is dropped. The next transaction that starts attaches again.
    void connectionLost() noexcept;
    bool lost() const { return lost_; }
    // Attaches again with the connection string and credentials of the last attach.
    void reconnect();
    // Attaches with the connection string and credentials of `other`: a second attachment for work
    // that runs beside it on another thread.
    void attachLike(const Database& other) { attach(other.connection_, other.user_, other.password_); }

    // How long an attachment to a server may take, and how often the wire is probed while it waits.
    static constexpr int kConnectTimeoutSeconds = 10;
    static constexpr int kKeepAliveSeconds = 10;
    QString connection() const { return connection_; }
    // How long one call to the server may run before the statement watchdog cancels it (zero: unbounded).
    // The statement alone fails (DbError::cancelled); the connection counts as lost only when the server
    // does not take the cancel. Batch work that runs long statements sets its own.
    static constexpr std::chrono::milliseconds kStatementBound{20000};
    void setStatementBound(std::chrono::milliseconds bound) { statementBound_ = bound; }
    std::chrono::milliseconds statementBound() const { return statementBound_; }

    // Creates a new WIN1251 database (page size 8192) and leaves it attached.
    void create(const QString& connection, const QString& user, const QString& password);

    Transaction& main() { return *main_; }
    Transaction& entry() { return *entry_; }
    Transaction& list() { return *list_; }

    // Firebird handle for the layer's own classes.
    unsigned int* handle() { return &handle_; }
    // Changes whenever the attachment ends or a new one begins: a statement prepared under another value
    // belongs to an attachment that is gone, and is prepared again on the current one.
    quint64 attachmentSerial() const { return serial_; }

private:
    friend class Transaction;
    unsigned int handle_ = 0;
    QString connection_;
    QString user_;
    QString password_;
    bool lost_ = false;
    quint64 serial_ = 0;
    std::chrono::milliseconds statementBound_ = kStatementBound;
    std::set<Transaction*> transactions_;
    std::unique_ptr<Transaction> main_;
    std::unique_ptr<Transaction> entry_;
    std::unique_ptr<Transaction> list_;
};

// A read committed, rec_version, nowait transaction (write by default). It starts on first use;
// commit and rollback end it, and the next use starts a new one. A Snapshot transaction sees the
// database as it was when it started (nowait, write): for work that must read and change exactly the
// same rows while others commit.
class Transaction {
public:
    enum class Kind { Write, ReadOnly, Snapshot };
    explicit Transaction(Database& db, Kind kind = Kind::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();
    void commit();
    void rollback() noexcept;
    bool active() const { return handle_ != 0; }
    // The transaction died with the attachment: nothing of it remains, the next use starts a new one.
    void forget() noexcept;
    Database& database() { return db_; }
    // Starts the transaction when needed and returns its handle.
    unsigned int* handle();
    // Runs one statement without parameters or result (DDL, scripts).
    void executeImmediate(const QString& sql);

private:
    friend class Database;
    Database& db_;
    Kind kind_;
    unsigned int handle_ = 0;
    bool registered_ = true; // known to its Database (which may end first)
};

// Bulk work (a registry or accounting export, a directory load, a generator) runs statements longer
// than a cashier's bound: for its lifetime the attachment's bound is `bound` (default ten minutes, so a
// frozen server still ends the run), then the previous one again.
class LongStatements {
public:
    explicit LongStatements(Database& db, std::chrono::milliseconds bound = std::chrono::minutes(10))
        : db_(db), saved_(db.statementBound())
    {
        db_.setStatementBound(bound);
    }
    ~LongStatements() { db_.setStatementBound(saved_); }
    LongStatements(const LongStatements&) = delete;
    LongStatements& operator=(const LongStatements&) = delete;

private:
    Database& db_;
    std::chrono::milliseconds saved_;
};

} // namespace kvp::db
