#pragma once
#include <QtGlobal>
#include "import/namespaces.h"

namespace kvp::import {

// When a lookup that has just inserted a row commits the entry transaction. A bulk import commits
// every N records, so that an interrupted import keeps what it has done; a payment visit never
// commits from a lookup, because the entry transaction also holds the visit's pending payments,
// which must stay undone until the cashier confirms the visit.
class CommitPolicy {
public:
    // Commit after an insert whenever the running record counter is a multiple of `records` (0
    // included); the import passes its record count.
    static CommitPolicy everyRecords(int records = 100);
    // Never commit: the owner of the entry transaction commits or rolls it back.
    static CommitPolicy never();

    bool commitsAt(qint64 counter) const;
    bool commits() const { return every_ > 0; }
    int every() const { return every_; }

private:
    explicit CommitPolicy(int every) : every_(every) {}
    int every_; // 0 = never
};

} // namespace kvp::import
