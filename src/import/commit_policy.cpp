/*
 * Builds the two commit policies and decides whether a running record count falls on a commit
 * point; an `every_` of 0 never commits.
 */
#include "import/commit_policy.h"
#include "import/namespaces.h"

namespace kvp::import {

CommitPolicy CommitPolicy::everyRecords(int records) { return CommitPolicy(records > 0 ? records : 1); }

CommitPolicy CommitPolicy::never() { return CommitPolicy(0); }

bool CommitPolicy::commitsAt(qint64 counter) const { return every_ > 0 && counter % every_ == 0; }

} // namespace kvp::import
