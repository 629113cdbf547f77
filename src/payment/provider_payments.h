#pragma once
#include "base/device_journal.h"
#include "util/money.h"
#include <QList>
#include <QString>
#include "payment/namespaces.h"

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::payment {

// Online payments with a provider's gateway in the device-operation journal (DEVICE "provider", KIND
// "payment"): the intent is committed before the request (REF the payment UID, REF2 the service, AMOUNT
// amount + fee, DEV_REF the account, or the phone when there is no account); the provider's answer is
// committed on its own before the payment is stored: "done" with the transaction number in DEV_AUTH and
// the EXP10 text in NOTE, "not_done" with the refusal, "unknown" when the request left and nothing
// readable came back. The store of the payment settles the entry in the entry transaction, so it is
// settled exactly when the visit is confirmed. An entry left "done", "unknown" or "intent" is a payment
// the provider may hold that no confirmed visit recorded: a retry of the same payment reuses it (no second
// request), and start-up lists it until it is settled.
class ProviderPayments {
public:
    explicit ProviderPayments(base::DeviceJournal& journal) : journal_(journal) {}

    static QString accountKey(const QString& account, const QString& phone) { return account.isEmpty() ? phone : account; }

    // Unsettled entries of the same service, account and amount, oldest first.
    QList<base::DeviceEntry> open(const QString& kodSrv, const QString& accountKey, Money sum);
    // Every unsettled entry (start-up).
    QList<base::DeviceEntry> unsettled();

    // One line per entry for the cashier: "Платеж 1037 на сумму 450,00 (...)".
    static QString describe(const base::DeviceEntry& e);

    base::DeviceJournal& journal() { return journal_; }

    // Start-up: lists the unsettled entries to the cashier; an administrator (`maySettle`) may mark them
    // settled once dealt with the provider. Returns how many were listed.
    int review(UserDialogs& dialogs, Log& log, bool maySettle, const QString& oper);

    static const QString kDevice;
    static const QString kKind;

private:
    base::DeviceJournal& journal_;
};

} // namespace kvp::payment
