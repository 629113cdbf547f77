#pragma once
#include "db/db_error.h"
#include <ibase.h>
#include "db/namespaces.h"

namespace kvp::db {

class Database;

// Throws DbError with the database's message when the status vector holds an error. With `db`, an error
// that means the connection was lost marks the attachment lost, so the next command attaches again.
void fb_check(const ISC_STATUS* status, const char* where = nullptr);
// `cancelled`: the statement watchdog cancelled the call. When the call ended as cancelled and the
// attachment still answers, only that statement failed (DbError::cancelled); any other ending means the
// connection is gone.
void fb_check(const ISC_STATUS* status, Database* db, bool cancelled = false);
QString fb_message(const ISC_STATUS* status);

} // namespace kvp::db
