#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include "base/program_version.h"
#include "startup/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::startup {

// Replaces the running executable by a newer version at start: from UPD_PRG of the database (the newest
// VRS above program_version), or from the central server's "/get_prg".
//
// The candidate is written whole beside the executable as "<exe>.upd" and checked before anything is
// replaced: more than 1,000,000 bytes, an ELF executable, the announced SHA-256, and "<exe>.upd --version"
// ends within the time limit with status 0 and prints the announced version, above the running one (a
// program that lacks a library or is not for this machine fails here). Only then is the current file kept
// as ".bak" (a hard link, else a copy) and the candidate renamed over the executable in one step; the
// running process keeps its own file. A refused candidate is logged and told once and remembered in the
// work folder, so later starts go on with the old program without trying it again.
class ProgramUpdate {
public:
    ProgramUpdate(WorkingState& ws, Database& db, Log& log, UserDialogs& dialogs);

    // The executable to replace (QCoreApplication::applicationFilePath() in the program) and the arguments
    // the new copy is started with.
    QString executable;
    QStringList arguments;
    // Starts a program; QProcess::startDetached unless replaced (tests).
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    // Central mode, online: downloads "/get_prg" into the given file. Supplied by the exchange layer;
    // without it central mode does not update at start.
    std::function<ProgramOffer(const QString& target)> download;
    // The file that remembers refused candidates, one a line; empty: nothing is remembered.
    QString refusedFile;
    // How long "--version" of a candidate may take.
    int versionTimeoutMs = 10000;

    // True when the program was replaced and the new one started: the caller ends the process.
    bool run();

    QString backupFile() const { return executable + QStringLiteral(".bak"); }
    QString downloadFile() const { return executable + QStringLiteral(".upd"); }

private:
    struct Candidate {
        QString key;     // how the refusal is remembered
        QString origin;  // for the log: "UPD_UID 6" or "сервер"
        int version = 0; // announced
        QString sha256;  // announced, upper-case hex
    };
    bool fromDatabase();
    bool fromDownload();
    bool replaceable();
    bool writeCandidate(const QByteArray& image);
    // Empty when the written candidate passes every check, else why not; `lasting` tells whether the
    // same candidate would fail again (else the transfer is to blame).
    QString check(const Candidate& c, bool* lasting);
    bool install();
    bool start();
    bool refusedBefore(const QString& key) const;
    void refuse(const Candidate& c, const QString& why, bool remember);

    WorkingState& ws_;
    Database& db_;
    Log& log_;
    UserDialogs& dialogs_;
};

} // namespace kvp::startup
