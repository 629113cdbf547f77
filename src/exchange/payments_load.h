#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include "exchange/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class DbUtils;
class Query;
}

namespace kvp::util {
class Log;
}

namespace pugi {
class xml_node;
}

namespace kvp::exchange {

class TableColumns;

// Merges another database's payments file into this one, in one transaction: the sender's keys become
// local ones (clients merged only when the same person, addresses and accounts by their natural keys,
// meters by account and number, the rest new), remembered in XFER_KEYS so loading the same file again
// finds its rows and writes nothing twice. A payment the sender exported stays exported here. In central
// mode rows without the server's key wait for the next "add_pmnt".
class PaymentsLoad {
public:
    PaymentsLoad(WorkingState& ws, Database& db, DbUtils& utils, Log& log);
    ~PaymentsLoad();

    struct Result {
        bool ok = false;
        int loaded = 0;  // payments written
        int skipped = 0; // payments this database already had
        int waiting = 0; // loaded payments that wait to be sent to the central server
        QString error;
        QString summary() const;
    };
    Result load(const QString& path);

    static constexpr const char* kSenderExport = "Выгружено отправителем";

private:
    struct Row;
    void loadDocument(const pugi::xml_node& data, Result& r);
    void clients(const pugi::xml_node& s);
    void addresses(const pugi::xml_node& s);
    void accounts(const pugi::xml_node& s);
    void byOwnKey(const pugi::xml_node& s, const QString& table, const QString& key, const QString& gen,
                  const char* ok);
    void payments(const pugi::xml_node& s, Result& r);
    void paymentRow(const Row& row, const QSet<QString>& commissions, Result& r);
    void details(const pugi::xml_node& s);
    void meters(const pugi::xml_node& s);

    QString first(const QString& sql, const QStringList& params);
    QString known(const QString& table, const QString& podr, const QString& senderKey);
    void remember(const QString& table, const QString& podr, const QString& senderKey, const QString& localKey);
    bool exists(const QString& table, const QString& key, const QString& value);
    QString newKey(const QString& generator);
    QString senderExport(const QString& table);
    void write(const QString& table, const QString& keyColumn, const QHash<QString, QString>& set,
               const Row& row, const QStringList& skip);
    void logRow(const char* text, const QString& local, const QString& sender);
    void note(const QString& line);
    void prefetch(const pugi::xml_node& s, const QString& tag);

    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    std::unique_ptr<TableColumns> meta_;
    std::map<QString, std::unique_ptr<Query>> queries_;
    QSet<QString> unknownColumns_;
    QString podr_; // the sender's department
    QString section_, senderKey_; // where a database error happened
    QHash<QString, QString> clients_, addresses_, accounts_, receipts_, cards_, shifts_, payments_;
    QString exprt_, rsExp_;
    QStringList lines_;                 // the load's log, written in one block at its end
    QHash<QString, QString> knownKeys_; // "TABLE\x1fpodr\x1fsender key" -> local key ('' when none)
    QHash<QString, bool> present_;      // "TABLE\x1flocal key" -> the row is in the database
    struct KeyBlock {
        qint64 next = 1, last = 0;
    };
    QHash<QString, KeyBlock> keyBlocks_; // generator -> keys taken and not used yet
    struct Shape;
    std::map<QString, std::unique_ptr<Shape>> shapes_;
};

} // namespace kvp::exchange
