#pragma once
#include <QString>
#include <QStringList>
#include "exchange/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
}

namespace kvp::exchange {

// Site-to-site replication: the rows of the replicated tables that no message has carried yet (RP_KOD
// NULL) become SQL messages in RP, addressed in RP_SND to the main server (from a subordinate site, its
// own key range only) or to every other unblocked site (from the main server). Delivering them is not
// this workstation's work; the failed deliveries are listed by errorLines().
class SiteReplication {
public:
    SiteReplication(Database& db, DbUtils& utils, Log& log) : db_(db), utils_(utils), log_(log) {}

    // "Разослать репликации"; also when the main window closes and around payment entry. Returns the
    // number of messages written.
    int replicate();

    // "Ошибки обмена данными": the lines of the text window.
    QStringList errorLines();

    // A replicated table: its key (the site's key range) and the order of its rows.
    struct Table {
        const char* name;
        const char* key;
        const char* order;
    };

private:
    Database& db_;
    DbUtils& utils_;
    Log& log_;
};

} // namespace kvp::exchange
