#include "import/client_lookup.h"
#include "db/database.h"
#include "import/error_line.h"
#include "util/log.h"
#include "import/namespaces.h"

namespace kvp::import {

namespace {
const QString kByName = QStringLiteral("select first 1 clnt_id from idntf where fio = :fio");
const QString kId = QStringLiteral("SELECT Gen_Id(\"clnt_id_gen\", 1) FROM RDB$DATABASE");
const QString kInsert = QStringLiteral("insert into idntf (clnt_id,fio,emp_doc) values (:clnt_id,:fio,:emp_doc)");
} // namespace

ClientLookup::ClientLookup(Database& db, Log& log, CommitPolicy policy)
    : db_(db), log_(log), policy_(policy), byName_(db.entry()), id_(db.main()), insert_(db.entry())
{
}

int ClientLookup::preparations() const
{
    return byName_.preparations() + id_.preparations() + insert_.preparations();
}

QString ClientLookup::byName(const QString& name)
{
    Query& q = byName_.use(kByName);
    q.setParam(QStringLiteral("fio"), name);
    q.open();
    const QString id = q.eof() ? QString() : q.text(0);
    q.close();
    return id;
}

QString ClientLookup::findOrCreate(const QString& name, qint64 counter)
{
    if (name.trimmed().isEmpty())
        return QString();
    if (QString id = byName(name); !id.isEmpty())
        return id;

    QString id;
    try {
        Query& g = id_.use(kId);
        g.open();
        id = g.text(0);
        g.close();

        Query& q = insert_.use(kInsert);
        q.setParam(QStringLiteral("clnt_id"), id);
        q.setParam(QStringLiteral("fio"), name);
        q.setParam(QStringLiteral("emp_doc"), id);
        q.execute();
        log_.writelog(QStringLiteral("Добавление клиента ") + name + QStringLiteral(" под номером ") + id);
    } catch (const std::exception& e) {
        log_.writelog(error_line(e));
        // The key of a row that was not stored may belong to another client (a key taken over from
        // the central server): never hand it out. Another desk may have stored the name meanwhile.
        return byName(name);
    }
    if (policy_.commitsAt(counter))
        db_.entry().commit();
    return id;
}

} // namespace kvp::import
