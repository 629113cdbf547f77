/*
 * Holds the administrator check as a replaceable callback and counts the rows that still point at
 * a reference-data row. The callback lives in a function-local static. The counting runs one COUNT
 * query per matching table entry inside the caller's transaction.
 */
#include "widgets/change_rights.h"
#include "db/database.h"
#include "db/query.h"
#include <QStringList>
#include "widgets/namespaces.h"

namespace kvp::widgets {

namespace {
std::function<bool()>& source()
{
    // A function-local static exists before its first use whatever the order of static
    // initialisation; it stays empty until setAdministrator is called.
    static std::function<bool()> s;
    return s;
}
} // namespace

void ChangeRights::setAdministrator(std::function<bool()> s) { source() = std::move(s); }

// An unset source gives false, so nobody counts as administrator.
bool ChangeRights::administrator() { return source() && source()(); }

QString reference_use(Transaction& tr, const QString& table, const QVariant& key)
{
    // Each entry pairs a referenced table with a count query taking :K and the label used in the
    // result; one table may have several entries, as IDNTF has three.
    static const struct {
        const char* table;
        const char* sql;
        const char* what;
    } uses[] = {
        {"IDNTF", "SELECT COUNT(*) FROM ADR WHERE CLNT_ID = :K", "адреса"},
        {"IDNTF", "SELECT COUNT(*) FROM LS WHERE CLNT_ID = :K", "лицевые счета"},
        {"IDNTF", "SELECT COUNT(*) FROM PAYMENTS WHERE CLNT_ID = :K", "платежи"},
        {"ADR", "SELECT COUNT(*) FROM LS WHERE ADR_ID = :K", "лицевые счета"},
        {"LS", "SELECT COUNT(*) FROM PAYMENTS WHERE LS_ID = :K", "платежи"},
        {"RS", "SELECT COUNT(*) FROM SERVICE WHERE RS_ID = :K", "услуги"},
        {"RSI", "SELECT COUNT(*) FROM SERVICE WHERE RSI_ID = :K", "услуги"},
    };
    QStringList found;
    for (const auto& u : uses) {
        // The table name is compared case-insensitively; a table with no entry runs no query and
        // gives an empty string.
        if (table.compare(QLatin1String(u.table), Qt::CaseInsensitive) != 0)
            continue;
        Query c(tr, QString::fromLatin1(u.sql));
        c.setParam(QStringLiteral("K"), key);
        c.open();
        const qint64 n = c.integer(0);
        c.close();
        if (n > 0)
            found << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(u.what)).arg(n);
    }
    return found.join(QStringLiteral(", "));
}

} // namespace kvp::widgets
