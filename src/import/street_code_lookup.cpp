/*
 * Resolves a directory code for a street address through three held statements: a locality by name
 * and type under a prefix, a wider locality search by name in the region, and a street by name and
 * type under the locality's code. find settles the locality first, with defokato as the fallback,
 * then tries each street type against each name variant and returns the first match. Every
 * statement runs on the read transaction given to the constructor, and its cursor is closed after
 * each lookup.
 */
#include "import/street_code_lookup.h"
#include "db/database.h"
#include "import/namespaces.h"

namespace kvp::import {

namespace {
const QString kLocality = QStringLiteral(
    "select first 1 code from okato2 where code starting with :prefix and name = :name and socr = :socr"
    " and substring(code from 12 for 2) = '00'");
const QString kLocalityInRegion =
    QStringLiteral("select first 1 code from okato2 where code starting with :prefix and name = :name");
const QString kStreet = QStringLiteral("select code from kl_strt where code starting with :code and name=:name and socr=:tip");

// Returns column 0 of the first row, or empty when there is none; the cursor is closed every time,
// so the next use of the held statement opens it afresh with new parameters.
QString firstText(Query& q)
{
    q.open();
    const QString v = q.eof() ? QString() : q.text(0);
    q.close();
    return v;
}
} // namespace

StreetCodeLookup::StreetCodeLookup(Transaction& read, QString defokato)
    : defokato_(defokato.trimmed()), locality_(read), localityInRegion_(read), street_(read)
{
}

const QStringList& StreetCodeLookup::streetTypeRetries()
{
    static const QStringList types{QStringLiteral("пер"), QStringLiteral("проезд"), QStringLiteral("мкр"),
                                   QStringLiteral("кв-л"), QStringLiteral("п")};
    return types;
}

bool StreetCodeLookup::isSpecialLocality(const QString& name)
{
    return name == QStringLiteral("Засечное") || name == QStringLiteral("Саловка");
}

int StreetCodeLookup::preparations() const
{
    return locality_.preparations() + localityInRegion_.preparations() + street_.preparations();
}

QString StreetCodeLookup::localityCode(const StreetAddress& a)
{
    // Only the first 60 characters of the name take part in the comparison.
    const QString name = a.locality.left(60);
    const QString region = defokato_.left(2);
    QString code = a.localityCode.trimmed();
    // A code already known skips both queries; an unnamed locality without a code ends up as
    // defokato.
    if (!name.isEmpty() && code.isEmpty()) {
        // The first search is narrowed by prefix and type (empty type counts as "г"); the second
        // drops the type and the special prefix and searches only under the region, the first two
        // characters of defokato.
        const QString prefix = isSpecialLocality(name) ? QStringLiteral("58029") : region;
        const QString type = a.localityType.isEmpty() ? QStringLiteral("г") : a.localityType;
        Query& q = locality_.use(kLocality);
        q.setParam(QStringLiteral("prefix"), prefix);
        q.setParam(QStringLiteral("name"), name);
        q.setParam(QStringLiteral("socr"), type);
        code = firstText(q);
        if (code.isEmpty()) {
            Query& r = localityInRegion_.use(kLocalityInRegion);
            r.setParam(QStringLiteral("prefix"), region);
            r.setParam(QStringLiteral("name"), name);
            code = firstText(r);
        }
    }
    return code.isEmpty() ? defokato_ : code;
}

QString StreetCodeLookup::street(const QString& prefix, const QString& name, const QString& type)
{
    Query& q = street_.use(kStreet);
    q.setParam(QStringLiteral("code"), prefix);
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("tip"), type);
    return firstText(q);
}

QString StreetCodeLookup::find(const StreetAddress& a)
{
    const QString locality = localityCode(a);
    // The street prefix is the locality code without its last two characters: a 13-character code
    // gives an 11-character prefix, and a code shorter than two characters gives an empty prefix,
    // which skips the street search.
    const QString prefix = locality.left(qMax<qsizetype>(0, locality.size() - 2));

    const QString name = a.street.left(40);
    QStringList names;
    // Candidates in order: the name, the name with every "-го" removed, and the alternative name;
    // empty and repeated ones are dropped, so a name without "-го" is tried only once.
    for (const QString& n : {name, QString(name).remove(QStringLiteral("-го")), a.altStreet.left(40)})
        if (!n.isEmpty() && !names.contains(n))
            names << n;

    QStringList types{a.streetType};
    // Only "ул" widens the search; each type is then tried against all names before the next type
    // is tried.
    if (a.streetType == QStringLiteral("ул"))
        types << streetTypeRetries();

    if (!prefix.isEmpty())
        for (const QString& type : types)
            for (const QString& n : names) {
                const QString code = street(prefix, n, type);
                if (!code.isEmpty())
                    return code;
            }
    // An empty street name asks for the locality itself; a named street that was not found gives
    // empty.
    return name.isEmpty() ? locality : QString();
}

} // namespace kvp::import
