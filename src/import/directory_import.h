#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <mutex>
#include "import/namespaces.h"

namespace kvp::db {
class Database;
class Transaction;
}

namespace kvp::util {
class Clock;
class Log;
class Progress;
}

namespace kvp::import {

class RowSource;

// What a directory load ended with: whether the directory was replaced, and the one message the person
// at the desk reads (what was replaced, with counts, or why nothing was changed).
struct DirectoryImportResult {
    bool replaced = false;
    QString message;
};

// Replaces a reference directory of the database with a published file: the bank directory (BNKSEEK,
// and the bank names of the payees in ORGN), the address directory (OKATO2 and KL_STRT from the tables
// KLADR and STREET of one folder), the list of persons under sanctions (TERR) and the OKTMO codes.
//
// A file is checked before anything is touched: that it reads whole, and that its header and first
// records look like the directory it is taken for. Each directory is then replaced in one transaction
// (delete, insert every record, commit), so a failure leaves the old directory whole and other desks
// read the old one until the commit. After the commit the replaced tables are read through once, so
// that the old record versions are cleared by the import, not by the next cashier's lookup. The load
// runs on a thread of its own while the calling thread keeps the gauge moving and the window painted.
class DirectoryImport {
public:
    DirectoryImport(Database& db, Log& log, const Clock& clock, Progress& progress);

    DirectoryImportResult importBanks(const QString& path);
    // `chosenFile`: any file of the folder that holds KLADR.dbf and STREET.dbf (names in any case).
    DirectoryImportResult importKladr(const QString& chosenFile);
    DirectoryImportResult importTerrorists(const QString& path);
    DirectoryImportResult importOktmo(const QString& path);

    // The list's date from a file name starting DDMMYY ("150312_terr.dbf" -> 15.03.2012), else `today`.
    static QDate list_date(const QString& fileName, const QDate& today);

    // How many of the first records the layout check reads.
    static constexpr int kSampleRecords = 100;
    // OKTMO workbooks: rows read on every sheet but the last, and the last row above which the directory
    // goes on to the next sheet.
    static constexpr int kSheetRows = 65500;
    static constexpr int kSheetContinues = 64000;
    // The gauge and the window are brought up to date at least this often.
    static constexpr int kRepaintMs = 50;

    // Called on the loading thread after every record stored, with the table and the records stored in it
    // so far (tests stop a load part-way through here).
    std::function<void(const QString& table, qint64 stored)> afterRecord;

private:
    struct Pace;
    DirectoryImportResult run(const QString& directory, const std::function<QString(Transaction&)>& load,
                              const QStringList& tables);
    void sweep(const QStringList& tables);
    void deleteAll(Transaction& tr, const QString& table);
    // What the gauge shows, set by the loading thread.
    void show(qint64 maximum, const QString& text, qint64 value);
    void inBackground(const std::function<void()>& work);
    struct Gauge {
        std::mutex mutex;
        qint64 maximum = 0;
        qint64 value = 0;
        QString text;
    };
    Gauge gauge_;

    Database& db_;
    Log& log_;
    const Clock& clock_;
    Progress& progress_;
};

} // namespace kvp::import
