#pragma once
#include "import/held_query.h"
#include <QString>
#include <QStringList>
#include "import/namespaces.h"

namespace kvp::db {
class Transaction;
}


namespace kvp::import {

// What address recognition (or a provider file) says of a street and its locality.
struct StreetAddress {
    QString locality;     // locality name, at most 60 characters are used
    QString localityType; // "г", "с", "пгт", ...; empty counts as "г"
    QString localityCode; // the directory code recognition already found, else empty
    QString streetType;   // "ул", "пер", ...
    QString street;       // street name, at most 40 characters are used
    QString altStreet;    // alternative street name (ordinal first), at most 40 characters are used
};

// Finds the national address directory code of a street (KL_STRT), or of the locality (OKATO2) when
// no street is named. Only reads the directory tables, through the transaction it is given. The
// workstation's own locality, the named setting "defokato", decides where a locality is looked for
// and stands in for a locality that is not named or not found.
class StreetCodeLookup {
public:
    StreetCodeLookup(Transaction& read, QString defokato);

    void setDefokato(const QString& defokato) { defokato_ = defokato.trimmed(); }
    QString defokato() const { return defokato_; }

    // The street's code; the locality's code when the street name is empty; else empty.
    QString find(const StreetAddress& a);
    // The 13-digit code of the locality the street is looked for in ("defokato" when none is found).
    QString localityCode(const StreetAddress& a);

    // The street types tried, in order, after a street of type "ул" was not found.
    static const QStringList& streetTypeRetries();
    // Localities whose code is searched under "58029" whatever "defokato" says.
    static bool isSpecialLocality(const QString& name);

    // Statement preparations so far (each statement is prepared once).
    int preparations() const;

private:
    QString street(const QString& prefix, const QString& name, const QString& type);

    QString defokato_;
    HeldQuery locality_;
    HeldQuery localityInRegion_;
    HeldQuery street_;
};

} // namespace kvp::import
