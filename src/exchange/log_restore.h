#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
class Query;
}

namespace kvp::util {
class Log;
}

namespace kvp::exchange {

class TableColumns;

// Rebuilds lost payments from the daily log: storing logs every payment row (and its commission row and
// payment details) with its parameters inside the visit, and the visit's confirmation follows. Only the
// payments of confirmed visits that were not cancelled or refunded later are restored, each once, and only
// when the database lacks them; shifts, receipts and users are added when missing, never overwritten.
class LogRestore {
public:
    LogRestore(Database& db, Log& log);
    ~LogRestore();

    struct Payment {
        QHash<QString, QString> row;        // the payment's logged parameters
        QHash<QString, QString> commission; // the commission row's, when logged
        QHash<QString, QString> details;    // the payment details', when logged
        QString uid() const { return row.value(QStringLiteral("UID")).trimmed(); }
    };
    struct Scan {
        int found = 0;     // payments logged
        int present = 0;   // of them already in the database
        int cancelled = 0; // not confirmed, cancelled or refunded
        QList<Payment> toRestore;
        QString preview() const;
    };
    // Reads the files whole (in the given order) and compares with the database; writes nothing.
    Scan scan(const QStringList& files);

    struct Result {
        bool ok = false;
        int restored = 0;
        QStringList refused; // "UID: reason"
        QString error;
        QString summary() const;
    };
    // Writes what the scan found missing, in one transaction.
    Result restore(const Scan& scan);

    // Commission of `amount` by the service's rate and limits, rounded half up to kopecks.
    static QString commission(const QString& amount, const QString& komis, const QString& minSum, const QString& maxSum);

private:
    // `logged` counts every payment block the file holds
    void readFile(const QString& path, QList<Payment>& confirmed, QSet<QString>& refunded, int& logged);
    void restoreOne(const Payment& p, Result& r);
    // The statement prepared once per restore.
    Query& statement(const QString& sql);

    Database& db_;
    Log& log_;
    std::map<QString, std::unique_ptr<Query>> queries_;
    std::unique_ptr<TableColumns> meta_;
    struct Service {
        bool known = false;
        QString kodK, komis, minSum, maxSum;
    };
    QHash<QString, Service> services_; // by KOD_SRV, read once per restore
    QSet<QString> present_;            // "lookup\x1fkey" of rows found or added during a restore
    QStringList lines_;                // the restore's log, written in one block at its end
};

} // namespace kvp::exchange
