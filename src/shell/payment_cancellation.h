#pragma once
#include "shell/cancellation_devices.h"
#include "base/device_journal.h"
#include <QString>
#include <functional>
#include <optional>
#include "shell/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class DbUtils;
class Transaction;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::shell {

// Cancelling a stored payment from the payment grid (F8): the refund amount, the cashier's
// confirmation, the pinpad cancellation, the reason, the return receipt, the provider's and the central
// server's deletion, and the local deletion of the payment with its commission row. A refused or failed
// cancellation changes nothing in the database.
class PaymentCancellation {
public:
    PaymentCancellation(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                        CancellationDevices& devices);

    enum class Result {
        NotFound,    // no such payment
        NotAllowed,  // neither the current shift's list nor role "0"
        Declined,    // the cashier answered No
        Failed,      // "Возврат не удался." (or why not) was shown; the payment stays
        Changed,     // another workstation cancelled or changed the payment after it was read
        Unprinted,   // its receipt does not stand on the register (kUnprinted or kUnprintedUnknown was shown)
        Pending,     // the central server deletes it later
        Deleted,
    };

    // `current_shift`: "Платежи текущей смены" is ticked in the main window.
    Result cancel(const QString& uid, bool current_shift);

    // The main window's lists (sm_list, show_pmnts) and the status refresh.
    std::function<void()> refreshLists;
    std::function<void()> statusRefresh;

    static constexpr const char* kFailed = "Возврат не удался.";
    static constexpr const char* kPending = "Платеж будет удален после восстановления связи.";
    static constexpr const char* kChanged = "Платеж уже отменен или изменен на другом рабочем месте.";
    static constexpr const char* kShiftClosed = "Смена платежа уже инкассирована или закрыта. Платеж не отменен.";
    static constexpr const char* kUnprinted =
        "Чек этого платежа не напечатан на ФР: ФР денег по нему не принял, возврат не выполняется. Сначала "
        "напечатайте чек командой «Печать чека» в окне платежа (F1), затем повторите отмену.";
    static constexpr const char* kUnprintedUnknown =
        "Неизвестно, напечатан ли чек этого платежа на ФР: возврат не выполняется. Напечатайте чек командой "
        "«Печать чека» в окне платежа (F1): программа сверится с ФР и повторно чек не напечатает; затем повторите отмену.";
    static constexpr const char* kUnknown =
        "Не удалось узнать, напечатан ли чек возврата: ФР не ответил. Платеж не удален; повторите отмену, "
        "программа сверится с ФР и чек повторно не напечатает.";

    // The database half of a refund the register carried out (payment and commission row, or every payment
    // of the card transaction, deleted), in `tr` without commit; for the journal's reconciliation.
    static void complete_refund(Transaction& tr, DbUtils& utils, const DeviceEntry& e, QString& report);

private:
    struct Refund;
    // the steps of cancel, in their order
    bool readPayment(Refund& r);
    Money refundAmount(const QString& uid, const QString& acqId);
    std::optional<Result> lockPayment(const Refund& r);
    std::optional<Result> refuseUnprinted(const Refund& r);
    bool askReason(Refund& r);
    bool refundedBefore(const QString& uid);
    bool cancelCardTransaction(const Refund& r);
    std::optional<Result> printReturn(Refund& r);
    Result deletePayment(const Refund& r);
    bool deletedAtProvider(const Refund& r);
    Result deleteAtCentral(const Refund& r);
    Result deleteHere(const Refund& r);
    void keepPayment(const Refund& r, const QString& why);

    Result fail();
    QStringList notice(const QString& uid, const QString& reason);
    // Re-reads the payment under a lock of its rows; false when it is gone or differs from what was read.
    bool lockAndCheck(const QString& uid, const QString& comUid, const QString& acqId, Money amount);
    // Was this payment already refunded on the register (a retry after a failure)?
    bool alreadyRefunded(const QString& uid);
    void journalOutcome(qint64 id, DeviceOutcome::State state, int code, int number, const QString& note);

    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
    CancellationDevices& devices_;
    DeviceJournal journal_;
};

} // namespace kvp::shell
