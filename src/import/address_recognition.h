#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>
#include "import/namespaces.h"

namespace kvp::db {
class Transaction;
}

namespace kvp::import {

// An address text split into its parts. House letters are upper case ("5А").
struct RecognizedAddress {
    QString locality;
    QString localityType;
    QString localityCode; // found in the directory while recognising, else empty
    QString streetType;
    QString street;
    QString altStreet;    // the ordinal in front ("2-й Липовый"), else empty
    QString house;
    QString flat;
    // The text named a street type but no street name remained.
    bool streetMissing = false;
    // The parts joined by "|", for the log.
    QString joined() const;
};

// One repair of the table ADR_RULES (schema/092_address_rules.sql says what each column means).
struct AddressRule {
    QChar stage;
    QChar kind;
    QString src, dst;
    QString ifType, ifLocality, ifLocalityType;
    QString setType, setLocality, setLocalityType, setLocalityCode, setHouse;
};

// The rules of one locality ("defokato"), with the rules for every locality, by stage in their order.
class AddressRules {
public:
    AddressRules() = default;
    // Reads the rows of `defokato` and the rows for every locality.
    static AddressRules load(Transaction& tr, const QString& defokato);
    void add(const AddressRule& r) { rules_.push_back(r); }
    // Applies the rules of `stage` to an address (kinds other than R and D of stage T).
    void apply(QChar stage, RecognizedAddress& a) const;
    // Applies the text rules (stage T) to an address text.
    QString applyToText(const QString& text) const;
    bool empty() const { return rules_.empty(); }

private:
    std::vector<AddressRule> rules_;
};

// Localities of the directory (OKATO2 rows with "00" in places 12-13) by name, each with its code and
// type, in code order: read once per run.
class LocalityDirectory {
public:
    struct Entry {
        QString code, type;
    };
    static LocalityDirectory load(Transaction& tr);
    void add(const QString& name, const QString& code, const QString& type) { byName_[name].push_back({code, type}); }
    // The first locality of that name whose code begins with `prefix`; nullptr when there is none.
    const Entry* find(const QString& name, const QString& prefix) const;

private:
    QHash<QString, std::vector<Entry>> byName_;
};

// Splits a free address text ("Пенза г, Мира ул, д.5, кв.12") into locality, street type, street,
// house and flat, repairing the spellings the workstation's locality is known for (its rules).
class AddressRecognizer {
public:
    AddressRecognizer(QString defokato, const AddressRules& rules, const LocalityDirectory& localities);

    RecognizedAddress recognize(const QString& text) const;

    // The import's clean-up of the address of an account it creates, after recognition (or of the parts
    // the file gave); `wholeText`: whether the file gave the address as one text.
    void cleanUp(RecognizedAddress& a) const;

    // Latin letters that look like Cyrillic ones, inside a word that has a Cyrillic letter, as the
    // Cyrillic letters.
    static QString cyrillicLookalikes(const QString& text);

private:
    QString defokato_;
    const AddressRules& rules_;
    const LocalityDirectory& localities_;
};

} // namespace kvp::import
