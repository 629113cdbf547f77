#pragma once
#include <QByteArray>
#include <QString>
#include "base/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::base {

// The version of this executable, compiled in: major * 65536 + minor.
int program_version();
// major "." minor
QString program_version_number();
// "1.2" -> 1 * 65536 + 2; 0 for a text that is not a version.
int parse_program_version(const QString& text);
// 1 * 65536 + 2 -> "1.2"
QString program_version_string(int version);
// Runs `file --version` and waits at most timeoutMs: the version the program printed (it must end with
// status 0 and print a version only), or 0 with the reason in Russian in `error`.
int ask_program_version(const QString& file, int timeoutMs, QString* error);
// A program image worth offering or taking: larger than 1,000,000 bytes and an ELF executable. Empty when
// it is, else the reason in Russian.
QString check_program_image(const QByteArray& image);
// The SHA-256 of a program image as upper-case hexadecimal (UPD_PRG.SHA256, "X-Kvp-Sha256").
QString program_sha256(const QByteArray& image);
// A program the central server offered ("/get_prg"): written to a file, with the version and SHA-256 the
// reply announced (0 and empty when it did not say). `received` is false when there was nothing newer or
// the request failed.
struct ProgramOffer {
    bool received = false;
    int version = 0;
    QString sha256;
};

// major "." minor, " БД " and the version of the newest schema script that ran without error
// (empty when none ran or the database cannot tell).
QString program_version_text(Database* db);

} // namespace kvp::base
