#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::exchange {

// Offers a program version to the site's desks: one row of UPD_PRG with the image, its SHA-256, the
// date, the version and the publishing date as "DD.MM.YYYY", written by one statement. A version the
// database holds already is refused by the table's unique key. The menu command "Обновить ЕХЕ у
// пользователей" publishes the running image, `kvp-central publish` a file.
class ProgramPublisher {
public:
    struct Result {
        bool ok = false;
        QString message; // Russian, for the administrator
    };
    static Result publish(Database& db, const QByteArray& image, int version, const QDate& today);
    // The image of the running process (/proc/self/exe: the file it was started from, even when that path
    // has been replaced since), empty when it cannot be read.
    static QByteArray runningImage();
};

} // namespace kvp::exchange
