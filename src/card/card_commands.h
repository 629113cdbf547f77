#pragma once
#include "card/pinpad_test.h"
#include "card/pos_terminal_commands.h"
#include "card/unrecorded_purchases.h"
#include "card/namespaces.h"

class QWidget;

namespace kvp::base {
class CommandRegistry;
}

namespace kvp::util {
class UserDialogs;
}

namespace kvp::card {

// The card payments' menu commands: "POS терминал" ("Отмена операции", "X - отчет", "Z - отчет") and the
// administrator's "Тест пинпада".
class CardCommands {
public:
    CardCommands(PinpadOperations& ops, CardOperationJournal& journal, Database& db, Log& log, UserDialogs& dialogs,
                 PosTerminalCommands::PrintText print, QWidget* window);

    void install(CommandRegistry& commands);
    // Start-up: the purchases approved without their payment, put to the cashier one by one.
    UnrecordedPurchasesReview& unrecorded() { return unrecorded_; }

private:
    PosTerminalCommands pos_;
    PinpadTest test_;
    UnrecordedPurchasesReview unrecorded_;
    UserDialogs& dialogs_;
    QWidget* window_;
};

} // namespace kvp::card
