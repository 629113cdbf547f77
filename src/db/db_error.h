#pragma once
#include <QString>
#include <stdexcept>
#include "db/namespaces.h"

namespace kvp::db {

// Every failure of the database layer: the database's own message text, its SQL code and GDS code.
class DbError : public std::runtime_error {
public:
    DbError(const QString& message, int sqlcode = 0, long gdscode = 0);
    QString message() const { return message_; }
    int sqlcode() const { return sqlcode_; }
    long gdscode() const { return gdscode_; }
    // Another workstation holds the row (lock, update conflict, deadlock).
    bool lockConflict() const;
    // The connection to the database server was lost; the attachment is gone with its open transactions.
    bool connectionLost() const;
    // The statement ran past its bound and was stopped: only that statement ended, the attachment, its
    // transactions and its other cursors stay.
    bool cancelled() const;
    // What the cashier is shown: a Russian sentence, the database's own text as the detail.
    QString userText() const;

private:
    QString message_;
    int sqlcode_;
    long gdscode_;
};

} // namespace kvp::db
