#pragma once
#include "export/format_language.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>
#include "export/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Clock;
class Log;
}


namespace kvp::exporting {

// What the export reads of the workstation; the application fills it from its working state.
struct Workstation {
    QString workFolder;   // registries go to workFolder/exp/...
    QDate workingDate;    // the main window's working date ("<<dt>>" of headers and footers)
};

// A registry format: one row of RS.
struct RegistryFormat {
    int id = 0;
    QString name, code, fileName, fields, types, items, header, footer;
    QString code2, fileName2, fields2, types2, items2, footer2;
    QString recipients;
};

// One export group: the payments of one service of the run date that go out with one format.
struct ExportGroup {
    int formatId = 0;
    QString service;          // KOD_SRV
    QString serviceName;      // SERVICE.PRIM
    QStringList ruleNumbers;  // barcode numbers of the service's rules pointing to this format
    // Reached through the service's own format: it also takes the payments whose barcode number no
    // rule of the service names (NULL included).
    bool ownFormat = false;
    QStringList allRuleNumbers; // every rule number of the service (to leave those to their formats)
};

struct ExportResult {
    QStringList protocol;      // the lines for the output window
    int booked = 0;            // registries booked in RS_EXP
    QString error;             // the message that ended the run early, empty when it ran to the end
    QStringList refused;       // why groups were not exported (a bad format); the run went on
};

// The registry export of one payment date. Every group marks its payments (RS_EXP_ID), writes its
// file (and its meter-readings file) under a temporary name from exactly the payments it marked and
// inserts its RS_EXP row; several groups are booked by one commit, their files synced to the disk
// before it, and only then do their files take their final names. A group that fails books nothing,
// leaves no file and ends the run; the groups run before it stay booked. A crash before a commit
// leaves its groups' payments unexported and temporary files that the next run deletes; a crash after
// it leaves booked temporary files that the next run renames. So every payment is in exactly one
// booked registry file or in none. A group that has no payment left writes no file and books nothing.
//
// A run holds the database's export lock (RunLock) from start to end: a second run, from this
// workstation or another, gives up at once with a Russian message and touches nothing.
//
// Groups that share a format, a service or an output directory run one after another in their
// order (in chains; the run's own attachment runs them all, see kAttachments).
class RegistryExport {
public:
    RegistryExport(Database& db, Log& log, const Clock& clock, Workstation ws);

    // Runs the export for `date`. `shifts`, when given, limits every payment of the run to those
    // shift numbers (the shift selection). Never throws: an error ends the run with `error` set, the
    // failing group booking nothing.
    ExportResult run(const QDate& date, const std::optional<QStringList>& shifts = std::nullopt);

    // The groups the run would handle, in order (RS_ID, then KOD_SRV).
    std::vector<ExportGroup> groups(const QDate& date, const std::optional<QStringList>& shifts);

    // Finishes or removes the temporary registry files a crashed run left under exp/: a file whose
    // RS_EXP row was committed takes its final name, any other is deleted. Run at the start of run(),
    // under the run's lock: no other run is writing temporary files then.
    void recoverPending();

    // Called after each booking's commit, before its files take their final names (tests stop a run
    // there, as a crash would).
    std::function<void()> afterBooking;

    struct Impl; // the state of one run (registry_export.cpp)

private:
    Database& db_;
    Log& log_;
    const Clock& clock_;
    Workstation ws_;
};

// Directory, final file name and the log line of a name collision for one registry file.
struct TargetFile {
    QString directory;  // absolute, created
    QString name;
    QString path() const { return directory + QLatin1Char('/') + name; }
};
// The directory is workFolder/exp/ plus the part of `fileTemplate` up to its last "\" (or "/"); the
// name is the rest with its placeholders expanded. When that file exists, the character before the
// name's last dot (not the first character) becomes "2" .. "9" until a free name is found (ending in
// "9" when none is), and "Изменили имя файла на " + the name is written to the log.
TargetFile target_file(const QString& workFolder, const QString& fileTemplate, int registryNumber,
                       const QDate& date, Log& log);

} // namespace kvp::exporting
