/*
 * Hands out one Query, preparing it again only when the text changes or it is not prepared.
 */
#include "import/held_query.h"
#include "import/namespaces.h"

namespace kvp::import {

Query& HeldQuery::use(const QString& sql)
{
    if (q_.sql() != sql || !q_.prepared()) {
        if (q_.sql() != sql)
            q_.setSql(sql);
        q_.prepare();
        ++preparations_;
    }
    return q_;
}

} // namespace kvp::import
