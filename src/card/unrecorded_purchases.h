#pragma once
#include "card/card_operation_journal.h"
#include <QString>
#include "card/namespaces.h"

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::card {

class PinpadOperations;
class PosTerminalCommands;

// Card purchases the bank approved (or may have approved) whose visit was never committed: the card was
// charged and no payment stands for it. At start-up each is put to the cashier: cancel it on the terminal
// (the slip is printed), or mark it checked by hand (the cashier settled it otherwise); one left alone
// comes up again at the next start.
class UnrecordedPurchasesReview {
public:
    UnrecordedPurchasesReview(CardOperationJournal& journal, PosTerminalCommands& pos, Log& log, UserDialogs& dialogs)
        : journal_(journal), pos_(pos), log_(log), dialogs_(dialogs)
    {
    }

    // Goes through every unrecorded purchase; returns how many are left for the next start.
    int review();

    // How the cashier is asked about a purchase.
    static QString describe(const UnrecordedPurchase& p);

    static constexpr const char* kSettledNote = "Проверено кассиром";

private:
    CardOperationJournal& journal_;
    PosTerminalCommands& pos_;
    Log& log_;
    UserDialogs& dialogs_;
};

} // namespace kvp::card
