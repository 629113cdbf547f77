#pragma once
#include "db/query.h"
#include <QString>
#include "import/namespaces.h"

namespace kvp::db {
class Transaction;
}


namespace kvp::import {

// A statement kept prepared between calls. `use` hands over the statement for a text; the text is
// replaced, and the statement prepared again, only when it differs from the one already held, so a
// loop over many thousand records prepares each statement once.
class HeldQuery {
public:
    explicit HeldQuery(Transaction& tr) : q_(tr) {}

    Query& use(const QString& sql);
    // How many times a text was taken in (a statement is prepared once per text).
    int preparations() const { return preparations_; }

private:
    Query q_;
    int preparations_ = 0;
};

} // namespace kvp::import
