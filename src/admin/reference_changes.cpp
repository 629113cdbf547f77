/*
 * Provides helpers for changing reference data: an administrator check that warns anyone else, a
 * query that reads one number, and queuing of deletion statements for replication when this site
 * is the main server.
 */
#include "admin/reference_changes.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "widgets/change_rights.h"
#include "db/database.h"
#include "admin/namespaces.h"

namespace kvp::admin {

bool administrator(UserDialogs& dialogs)
{
    if (widgets::ChangeRights::administrator())
        return true;
    dialogs.message(QString::fromUtf8(widgets::ChangeRights::kAdminOnly), QString(), UserDialogs::Icon::Warning);
    return false;
}

qint64 count_of(Transaction& tr, const QString& sql, const QVariantMap& params)
{
    Query q(tr, sql);
    DbUtils::bindMap(q, params);
    q.open();
    // An empty result and a NULL both read as 0.
    const qint64 n = q.eof() || q.isNull(0) ? 0 : q.integer(0);
    q.close();
    return n;
}

QString DeletionReplication::statement(const QString& table, const QString& column, const QString& key)
{
    QString quoted = key;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    // Doubling the quotes keeps a key such as a'b inside the literal: WHERE col='a''b'^&.
    return QStringLiteral("DELETE FROM %1 WHERE %2='%3'^&").arg(table, column, quoted);
}

bool DeletionReplication::mainServer(Transaction& tr)
{
    // With one address row or none, there is no other site to send to.
    if (count_of(tr, QStringLiteral("SELECT COUNT(ADR_UID) FROM RP_ADR")) <= 1)
        return false;
    Query q(tr, QStringLiteral("SELECT ADR_UID FROM RP_ADR WHERE ADR_OWN='1'"));
    q.open();
    const bool main = !q.eof() && q.text(0) == QLatin1String("0000");
    q.close();
    return main;
}

bool DeletionReplication::queue(Transaction& tr, const QString& text)
{
    if (text.isEmpty() || !mainServer(tr))
        return false;
    const qint64 rpKod = count_of(tr, QStringLiteral("SELECT GEN_ID(\"RP_KOD_GEN\", 1) FROM RDB$DATABASE"));
    Query ins(tr, QStringLiteral("INSERT INTO RP (RP_KOD,RP_TXT,RP_DT) VALUES (:RP_KOD,:RP_TXT,current_timestamp)"));
    ins.setParam(QStringLiteral("RP_KOD"), rpKod);
    ins.setParam(QStringLiteral("RP_TXT"), text);
    ins.execute();
    // Adds one delivery row per address other than "0000" whose block mark is empty or NULL, and
    // every one of these rows carries the new RP_KOD.
    Query snd(tr, QStringLiteral("INSERT INTO RP_SND (ADR_UID, RP_KOD) SELECT ADR_UID,:RP_KOD FROM RP_ADR WHERE "
                                 "(ADR_UID<>:ADR_UID) AND ((ADR_BLK='') OR (ADR_BLK IS NULL));"));
    snd.setParam(QStringLiteral("RP_KOD"), rpKod);
    snd.setParam(QStringLiteral("ADR_UID"), QStringLiteral("0000"));
    snd.execute();
    return true;
}

} // namespace kvp::admin
