#pragma once
#include <QString>
#include "db/namespaces.h"

namespace kvp::db {

// The embedded engine of every process of the workstation runs in the shared mode (SuperClassic) with one
// lock folder, so the open program, kvp-export from cron and the other tools attach the same database file
// at once. The engine reads its mode from the firebird.conf of the root named by FIREBIRD and keeps its
// lock tables in FIREBIRD_LOCK, both read once, at the process's first Firebird call; processes of one
// database that differ in either do not share it safely. So every process sets both itself, whatever its
// caller's environment says: the root is a folder of our own (firebird.conf with "ServerMode =
// SuperClassic", links to the installed engine's plugins and messages, a copy of its intl folder, which
// the engine does not find through a link) and the lock folder is fixed; both live in the system's
// temporary folder, per user (every process of a database runs as the same user).
class EmbeddedEngine {
public:
    // Makes the root when needed and sets FIREBIRD and FIREBIRD_LOCK. Idempotent; the database layer calls
    // it before its first attachment. Without an installed engine it changes nothing.
    static void prepare();

    // The folders it uses.
    static QString root();
    static QString lockFolder();
    // The installed engine's root (the folder with plugins/ and firebird.msg), empty when none is found.
    static QString installedRoot();
};

} // namespace kvp::db
