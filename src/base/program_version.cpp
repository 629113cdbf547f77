#include "base/program_version.h"
#include "kvp_version.h"
#include "db/database.h"
#include "db/query.h"
#include "base/namespaces.h"

namespace kvp::base {

int program_version() { return KVP_VERSION_MAJOR * 65536 + KVP_VERSION_MINOR; }

QString program_version_number() { return QStringLiteral("%1.%2").arg(KVP_VERSION_MAJOR).arg(KVP_VERSION_MINOR); }

QString program_version_text(Database* db)
{
    QString schema;
    if (db && db->attached()) {
        try {
            Query q(db->main(), QStringLiteral("select first 1 s.v1||'.'||s.v2 from upd_sql s where res=-1 "
                                               "order by v1 desc, v2 desc"));
            q.open();
            if (!q.eof())
                schema = q.text(0);
        } catch (const DbError&) {
        }
    }
    return program_version_number() + QStringLiteral(" БД ") + schema;
}

} // namespace kvp::base
