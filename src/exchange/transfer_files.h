#pragma once
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::exchange {

class ReplyApplier;

// The files that carry a day's payments and a desk's settings between workstations without the central
// server: the payments file (the sections of the "add_pmnt" document for one date, one UTF-8 line ended by
// CR LF) and the settings file (the reference tables as a server data reply). Files are written whole:
// under a temporary name, renamed when complete; a failed section leaves no file.
class TransferFiles {
public:
    TransferFiles(Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs, ReplyApplier& applier);

    // "pmnt" + department + "_" + DD.MM.YYYY + ".xml"
    static QString paymentsFileName(const QString& podr, const QDate& day);
    static constexpr const char* kSettingsFileName = "settings.xml";

    // Empty text when the file was written, else the Russian reason (nothing left at `path`).
    QString writePayments(const QString& path, const QDate& day);
    // The settings file, readable by its owner only (it holds the users' password hashes).
    QString writeSettings(const QString& path);

    struct SettingsLoad {
        bool applied = false;
        QMap<QString, int> rows;  // rows written per table
        QStringList refused;      // tables or columns the database does not take
        QStringList usersSkipped; // user changes the administrator declined
        QString error;            // the reason nothing was applied
        QString summary() const;
    };
    // Applies a settings file in one transaction. New administrators and changed passwords or roles are
    // applied only after a question listing them.
    SettingsLoad loadSettings(const QString& path);

    // The file's text as UTF-8 bytes for the XML reader: a UTF-8 file as it is, a windows-1251 one
    // converted; an empty array and `error` for an unknown encoding or an unreadable file.
    static QByteArray readXml(const QString& path, QString* error);

private:
    struct Section {
        QString name, open, sql, close;
    };
    QString writeDocument(const QString& path, bool ownerOnly, const QString& head, const QList<Section>& sections,
                          const QString& tail, const QVariantMap& params, const QString& failure);

    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
    ReplyApplier& applier_;
};

} // namespace kvp::exchange
