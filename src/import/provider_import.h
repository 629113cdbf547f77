#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include "import/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Log;
class Progress;
}

namespace kvp::import {

// What one file of a run came to.
struct ImportedFile {
    QString file;    // path under the work folder's "imp"
    QString service; // KOD_SRV
    bool meters = false;
    enum class Outcome { Imported, Refused, Rejected, Interrupted };
    Outcome outcome = Outcome::Imported;
    qint64 records = 0;
    qint64 stored = 0;
    qint64 rejected = 0;
    qint64 skipped = 0;  // meter records of accounts the service does not have
    qint64 created = 0;  // accounts created
    qint64 padded = 0;   // numeric keys of an .xls padded with zeros
    QStringList notes;   // "строка N: reason" for each rejected or corrected line, or the reason of a refusal
    QString summary() const;
};

struct ProviderImportResult {
    QStringList protocol; // what happened, line by line, the summaries at the end
    QStringList errors;   // refusals and rejections, one line each
    std::vector<ImportedFile> files;
    bool busy = false;        // another import holds the work folder's lock
    bool interrupted = false; // the person stopped the run
    // 0 every file imported whole (or none there), 1 a file refused, records rejected or the run stopped,
    // 3 another import running.
    int exitCode() const;
};

struct ProviderImportSettings {
    QString workFolder;
    QString defokato;
    bool sfio = false;
    QString onlyService; // KOD_SRV, empty: every service with an import format
};

// Loads the account, debt and meter files providers leave in the work folder's "imp": for every service
// with an import format (SERVICE.RSI_ID), each file its mask finds.
//
// A file is read whole and checked before anything is written (its field map, field numbers, amounts,
// readings, key lengths); a file that fails stays where it is and nothing of it is stored. Its records are
// then stored through the entry transaction, committed every kCommitRecords records or every second, so
// an interrupted run keeps a prefix that the next run completes (accounts are matched by their key,
// clients by name, addresses by their parts). A file is deleted when every record was stored; otherwise it
// moves to "imp/rejected" with a report of each rejected line. Meters are replaced only for the accounts
// of a meter file read in the run. One import runs at a time per work folder ("import.lock").
class ProviderImport {
public:
    ProviderImport(Database& db, Log& log, Progress& progress);

    ProviderImportResult run(const ProviderImportSettings& settings);

    // Asked on the calling thread about every kRepaintMs while the run works (on a thread of its own);
    // true stops the run after the record being stored, the stored ones committed (the file stays).
    std::function<bool()> shouldStop;
    // Called on the loading thread after every record stored, with the file and the records of it handled
    // so far (tests stop a run part-way through here).
    std::function<void(const QString& file, qint64 handled)> afterRecord;

    static constexpr int kCommitRecords = 1000;
    static constexpr int kCommitMs = 1000;
    static constexpr int kRepaintMs = 100;

    static QString busyText() { return QStringLiteral("Импорт уже выполняется."); }

private:
    struct Service;
    struct Run;
    struct Pace;
    // Moves the gauge's value now and then; false when the run is to stop.
    bool keepGoing(Run& run, Pace& pace);
    // Counts a record handled; commits every kCommitRecords records or kCommitMs.
    void recordDone(Pace& pace, const QString& file);
    void importService(Run& run, const Service& s, const QString& file);
    void importMeters(Run& run, const Service& s, const QString& file);
    void finishFile(Run& run, ImportedFile& f, const QString& path, const QStringList& report);
    // The run's work, on the loading thread.
    void work(Run& run);
    // What the gauge shows, set by the loading thread.
    void show(qint64 maximum, const QString& text, qint64 value);
    struct Gauge {
        std::mutex mutex;
        qint64 maximum = -1; // -1: nothing to show yet
        qint64 value = 0;
        QString text;
    };
    Gauge gauge_;
    std::atomic<bool> stop_{false};

    Database& db_;
    Log& log_;
    Progress& progress_;
};

} // namespace kvp::import
