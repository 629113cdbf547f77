#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include "check/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::check {

// One thing that does not hold: what it concerns (the payment, receipt, shift, file), what is wrong and
// what to do about it.
struct Finding {
    QString subject;
    QString problem;
    QString action;
    QString text() const;
};

// What is checked: the payments of a day, of a shift, or of a shift on a day (neither: today); the
// registry files are looked for under `workFolder` (empty: the files are not checked); `central` says
// the site exchanges with a central server (the unsent records are counted).
struct CheckScope {
    QDate date;
    QString shift;
    QString workFolder;
    bool central = false;
};

struct CheckReport {
    QString title;      // what was checked
    QStringList notes;  // counts and what was not checked, for the reader
    QList<Finding> findings;
    int payments = 0;   // payments (without their commission rows) checked
    bool held() const { return findings.isEmpty(); }
    // The Russian report: the title, the notes, then each finding or "Нарушений не найдено".
    QString text() const;
};

// The site's money against its invariants, read-only: every payment has exactly one commission row; a
// receipt marked printed is registered on the register exactly once (and none marked not printed is); no
// device operation is left without an outcome; no approved card purchase is left without its payment or
// its cancellation; a collection took the shift's cash, no card money; a cancelled payment was returned
// on the register once; every payment marked exported is in a booked registry whose file exists and is not
// empty, and no booked registry is empty; every payment marked exported to the accounting system names a
// booked export; with a central server, nothing unsent is hidden and no payment is sent twice.
class SiteCheck {
public:
    explicit SiteCheck(Database& db);
    // Throws DbError when the database cannot be read.
    CheckReport run(CheckScope scope);

private:
    Database& db_;
};

} // namespace kvp::check
