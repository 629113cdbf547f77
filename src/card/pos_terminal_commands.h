#pragma once
#include <QStringList>
#include <functional>
#include "card/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Log;
}


namespace kvp::card {

class PinpadOperations;
struct UnrecordedPurchase;

// The menu "POS терминал": manual cancellation, X and Z report of the pinpad; each prints the pinpad's
// text on the register on success. `print` prints plain lines with the proportional font between
// fr_connect and fr_disconnect (the fiscal layer's print_text).
class PosTerminalCommands {
public:
    using PrintText = std::function<void(const QStringList& lines)>;
    PosTerminalCommands(PinpadOperations& ops, Database& db, Log& log, PrintText print)
        : ops_(ops), db_(db), log_(log), print_(std::move(print))
    {
    }

    // "Отмена операции": cancels the operation whose RRN the cashier read from the terminal's control tape
    // (controlTape); never without an RRN.
    int manualCancel(const QString& rrn);
    // The terminal's control tape (its X report), printed: where the cashier finds an operation's RRN.
    int controlTape() { return xReport(); }
    // "X - отчет"
    int xReport();
    // "Z - отчет": printed only; unlike the Z report at shift close nothing is stored.
    int zReport();
    // Cancels a purchase approved without its payment (start-up) by its amount and RRN; prints the slip.
    int cancelUnrecorded(const UnrecordedPurchase& p);

    // A text of the pinpad as printable lines ("\r\n" or "\n" ends a line).
    static QStringList lines(const QString& text);

private:
    // Prints the slip of ACQUIRING row `id`.
    void printCheque(qint64 id);

    PinpadOperations& ops_;
    Database& db_;
    Log& log_;
    PrintText print_;
};

} // namespace kvp::card
