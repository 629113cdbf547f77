#pragma once
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
}

namespace pugi {
class xml_document;
class xml_node;
}

namespace kvp::exchange {

class TableColumns;

// Applies the central server's replies (upd) and renames local keys of clients, addresses and accounts to
// the central ones (updextid). A reply is one of three shapes under "response": an error, a command
// result ("code", "txt", "cmd", "id"), or data (one element per table, plus the generator floors "maxuid",
// "maxsuid", "maxfuid"). Table and column names of a data reply reach SQL only when the database itself
// has them and the table is one that is replicated; the values are always bound.
class ReplyApplier {
public:
    ReplyApplier(Database& db, DbUtils& utils, Log& log);

    struct Outcome {
        enum class Shape { Unreadable, Error, Command, Data };
        Shape shape = Shape::Unreadable;
        QString code, txt, cmd, id; // command result
        // A reconciliation result: the number of payments the server lacks.
        std::optional<int> reconRows;
        int rowsWritten = 0;        // data rows written
        QStringList refused;        // table elements that were not written (unknown names)
        QMap<QString, int> rowsByTable; // data rows written per table element
        QString error;              // the database error that undid the reply
    };

    Outcome upd(const QString& reply);
    // A data reply written whole in one transaction or not at all (the settings file): the first failing
    // row undoes every table and gives the error; columns the database lacks are skipped and listed
    // ("table.column") instead of refusing the table.
    Outcome updWhole(const QString& reply);
    void updextid();

    // The tables a data reply may write (upper case).
    static const QStringList& replicatedTables();
    // Columns that keep an empty text instead of NULL.
    static bool keepsEmpty(const QString& column);
    // Columns a reply never writes: they hold this database's own state (a cashier's open shift). A new
    // row gets them empty.
    static bool keptHere(const QString& table, const QString& column);

private:
    struct TableWrite;
    // the steps of upd, in their order
    pugi::xml_node parsedResponse(pugi::xml_document& doc, const QString& reply);
    void applyCommand(const pugi::xml_node& resp, Outcome& out);
    void deletePayment(const QString& uid);
    void deleteAccount(const QString& lsId);
    int reconcile(const pugi::xml_node& resp);
    void applyData(const pugi::xml_node& resp, Outcome& out);
    void raiseGenerator(const QString& element, const QString& value);
    void applyTable(TableColumns& meta, const QString& element, const pugi::xml_node& child, Outcome& out);
    std::optional<QStringList> acceptedColumns(TableColumns& meta, const QString& element,
                                               const pugi::xml_node& firstRow, Outcome& out);
    void writeRow(TableWrite& w, const pugi::xml_node& row, Outcome& out);
    bool alreadyRenamed(TableWrite& w, const QHash<QString, QString>& values);
    void bindRow(TableWrite& w, const QHash<QString, QString>& values);
    void replaceDuplicate(TableWrite& w, const QHash<QString, QString>& values, Outcome& out);
    QString duplicateAccount(const QHash<QString, QString>& values);
    QString duplicateAddress(const QHash<QString, QString>& values);

    Database& db_;
    DbUtils& utils_;
    Log& log_;
    bool whole_ = false;
};

} // namespace kvp::exchange
