#pragma once
#include "base/device_journal.h"
#include "fiscal/fiscal_printer.h"
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include "fiscal/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class Transaction;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::fiscal {

class FiscalRegisterSession;

// Settles the register's operations the journal holds without an outcome (the program stopped, or the
// database failed, between the device's action and the database change): each is compared with the
// device — receipt number moved, shift closed, cash register changed by the amount — and then completed in
// the database together with its outcome, or marked not done. Nothing is repeated on the device. Runs at
// start-up, at shift close and before an operation is tried again; the cashier is told in one message.
class FiscalReconciliation {
public:
    FiscalReconciliation(FiscalRegisterSession& reg, Database& db, WorkingState& ws, Log& log, UserDialogs& dialogs);

    DeviceJournal& journal() { return journal_; }

    // The database change that completes an operation of `kind` the device carried out, run in `tr` before
    // the outcome is committed with it (the shift split, the shift closed, the payment deleted); `report`
    // gets what was done, for the cashier.
    using Completer = std::function<void(Transaction& tr, const DeviceEntry& e, QString& report)>;
    void setCompleter(const QString& kind, Completer completer) { completers_[kind] = std::move(completer); }

    // A receipt printed the journaled way, the one way a caller that stores what it printed prints: open
    // intents are reconciled first (this may be a retry), the intent of `kind` for `ref` (the payment, the
    // receipt's FR_UID) is committed with the device's receipt number before, the receipt is printed, and
    // `record` writes the caller's change in the main transaction, committed together with the outcome
    // and the number after. Should that commit fail, the intent stays for the reconciliation (the receipt
    // is not printed again). Without a fiscal register nothing is journaled. With the intent not recorded
    // (the database failed first) nothing is printed: the outcome is not registered, code 0.
    // `ref2` goes into the intent beside `ref`.
    PrintOutcome print(const ReceiptData& r, const QString& kind, const QString& ref, Money amount,
                       const std::function<void(Transaction& tr, const PrintOutcome& o)>& record = {},
                       const QString& ref2 = QString());

    // Reconciles the cashier's open intents and the operations whose outcome was unknown; returns the lines told to the cashier (none when nothing was
    // open). The register must be connected (fr_connect) by the caller.
    QStringList reconcile();

    // How the cashier's message names an operation.
    static QString describe(const DeviceEntry& e);

private:
    enum class Found { Done, NotDone, Unknown, DoneByCashier, NotDoneByCashier };
    Found check(const DeviceEntry& e);
    // What the cashier is asked about: "чек платежа 1001", "чек комиссии платежа 1001", "внесение".
    QString subject(const DeviceEntry& e);

    FiscalRegisterSession& reg_;
    Database& db_;
    WorkingState& ws_;
    Log& log_;
    UserDialogs& dialogs_;
    DeviceJournal journal_;
    QMap<QString, Completer> completers_;
    QString evidence_; // what the register showed the cashier who decided, journaled with the answer
};

} // namespace kvp::fiscal
