#pragma once
#include "import/commit_policy.h"
#include "import/held_query.h"
#include <QString>
#include "import/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Log;
}


namespace kvp::import {

// Finds the IDNTF row whose FIO is exactly the given name, or creates it (EMP_DOC = its own
// CLNT_ID: a client registered without identity documents). Reads and inserts through the entry
// transaction; new keys come from "clnt_id_gen" through the main transaction.
class ClientLookup {
public:
    ClientLookup(Database& db, Log& log, CommitPolicy policy);

    void setPolicy(CommitPolicy policy) { policy_ = policy; }
    CommitPolicy policy() const { return policy_; }

    // The client id; empty for an empty name (nothing is created) and when the client could neither
    // be found nor stored. `counter`: the caller's running record count for the commit policy.
    QString findOrCreate(const QString& name, qint64 counter = 0);

    int preparations() const;

private:
    QString byName(const QString& name);

    Database& db_;
    Log& log_;
    CommitPolicy policy_;
    HeldQuery byName_;
    HeldQuery id_;
    HeldQuery insert_;
};

} // namespace kvp::import
