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

// One address as the caller knows it.
struct AddressRequest {
    QString code;       // street code (or locality code), may be empty
    QString dom;        // house, at most 10 characters are used
    QString kv;         // flat, at most 10
    QString korp;       // block, at most 10
    QString bld;        // building, at most 10
    QString initials;   // a name written as initials ("И.И.П."), else empty
    QString client;     // CLNT_ID of the owner, else empty
    QString sourceText; // the address text as the source gave it (ADR_TXT of a new row)
};

struct AddressResult {
    QString adrId;  // empty only when the address could neither be found nor stored
    QString client; // the owner: the given client, or the client of the address found
};

// Finds the ADR row of an address, or creates it. Reads and inserts through the entry transaction;
// new keys come from "ADR_ID_GEN" through the main transaction. Each step keeps its statement
// prepared between calls.
class AddressLookup {
public:
    AddressLookup(Database& db, Log& log, CommitPolicy policy);

    void setPolicy(CommitPolicy policy) { policy_ = policy; }
    CommitPolicy policy() const { return policy_; }

    // `counter`: the caller's running record count, which the commit policy reads after an insert.
    AddressResult findOrCreate(const AddressRequest& r, qint64 counter = 0);

    // "X.Y.Z." with a letter in places 1, 3 and 5.
    static bool isInitials(const QString& s);

    int preparations() const;

private:
    Database& db_;
    Log& log_;
    CommitPolicy policy_;
    HeldQuery byClient_;
    HeldQuery byInitials_;
    HeldQuery byAny_;
    HeldQuery id_;
    HeldQuery insert_;
    HeldQuery tolerant_;
};

} // namespace kvp::import
