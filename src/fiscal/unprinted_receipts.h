#pragma once
#include "fiscal/fiscal_printer.h"
#include "util/money.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "fiscal/namespaces.h"

namespace kvp::base {
class DeviceJournal;
struct DeviceEntry;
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

class FiscalReconciliation;
class FiscalRegisterSession;

// A stored payment's receipt as the register prints it: the receipt row (FR) and its service's settings.
struct StoredReceipt {
    ReceiptData data;    // text, amount and commission (decimal comma), uid, department, VAT, CHECK2, RCPT
    QString FR_UID;
    QString rasp;        // FR.RASP: the transfer order
    QStringList extra;   // FR.TXT1: the extra lines
    Money total() const;
};

// Reads the receipt of payment `uid`; nothing when the payment has no receipt row. Throws DbError.
std::optional<StoredReceipt> read_stored_receipt(Transaction& tr, const QString& uid);

// Prints a payment's receipt `r` journaled under its receipt row `frUid` (the caller has connected the register
// and set the extra lines). A group with a separate commission receipt is printed as two journaled
// operations, each with its own amount and the register's number before: the payment's receipt ("sale", REF2
// "commission"), then, once it is registered, the commission receipt ("commission"); `part` prints one of
// them alone (the one still missing). `record` writes the caller's change with each outcome, given the
// receipt's outcome so far: a payment's receipt whose commission receipt is still to come is incomplete.
// Returns the outcome of the payment's receipt (incomplete when its commission receipt failed; with `part`
// Commission, the commission receipt's); `commission` gets the commission receipt's when it was tried.
PrintOutcome print_receipt_journaled(FiscalReconciliation& rec, FiscalPrinter& p, ReceiptData r, const QString& frUid,
                                     ReceiptData::Part part,
                                     const std::function<void(Transaction&, const PrintOutcome&)>& record,
                                     std::optional<PrintOutcome>* commission = nullptr);

// Prints a stored receipt (the caller has connected the register) with print_receipt_journaled, and records
// the outcome in FR.ERR ("0" registered completely, "1" otherwise) and FR.EMAIL; `transferOrder` prints
// FR.RASP first as a plain document.
PrintOutcome print_stored_receipt(FiscalRegisterSession& reg, FiscalReconciliation& rec, Log& log,
                                  const StoredReceipt& receipt, const QString& email, bool transferOrder,
                                  ReceiptData::Part part = ReceiptData::Part::Group, std::optional<PrintOutcome>* commission = nullptr);

// How a payment's receipt stands on the register by the journal's entries for its receipt row: each of the
// payment's receipt and its separate commission receipt 1 registered, 0 not, -1 unknown (an intent or an
// unknown outcome after the last one carried out). A return takes the whole receipt off; a commission
// receipt counts only after the payment's receipt it belongs to. `journaled` is false when the journal
// holds nothing carried out or tried for the row (the stored code must tell).
struct ReceiptStanding {
    int payment = 0;
    int commission = 0;
    bool split = false; // the payment's receipt stands without the commission, which has its own receipt
    bool journaled = false;
    bool unknown() const { return payment < 0 || (payment == 1 && split && commission < 0); }
    bool commissionMissing() const { return payment == 1 && split && commission == 0; }
};
ReceiptStanding receipt_standing(DeviceJournal& journal, const QString& frUid);
// Whether a receipt row's stored code FR.ERR says the register took it, for a row the journal does not know:
// "0", "25", "194" and empty were registered (a copy, cut or feed may have failed after), any other was not.
bool stored_code_registered(const QString& err);
// Whether the whole receipt of row `frUid` stands on the register (its payment's receipt and a separate
// commission receipt): by the journal's entries, or by the stored code `err` when the journal holds none.
// Unknown while an entry waits for its outcome. Throws DbError.
enum class ReceiptOnRegister { Stands, Missing, Unknown };
ReceiptOnRegister receipt_on_register(DeviceJournal& journal, const QString& frUid, const QString& err);
// The same from the row's receipt entries ("sale", "commission", "return") already read, oldest first.
ReceiptStanding receipt_standing(const QList<DeviceEntry>& entries);

// The committed payments whose receipt is not known to be printed: FR.ERR "1" of the cashier in a shift that is
// still open or from yesterday on (a collection closes the shift it splits), with no registered receipt in the register's journal. Start-up and the shift close settle
// the journal's open receipts with the register first (a receipt found registered is marked printed and is
// never printed again), then offer to print the rest, each exactly once.
class UnprintedReceipts {
public:
    UnprintedReceipts(FiscalRegisterSession& reg, FiscalReconciliation& rec, Database& db, WorkingState& ws, Log& log,
                      UserDialogs& dialogs);

    struct Entry {
        QString FR_UID;
        QString UID; // the payment row
        Money total;
        ReceiptData::Part part = ReceiptData::Part::Group; // what of the group is still to print
    };
    // The receipts to print; `unknown` gets those whose outcome the register could not tell. Throws DbError.
    QList<Entry> list(QStringList* unknown = nullptr);

    // Reconciles, asks "Не распечатаны чеки по N платежам. Распечатать сейчас?" and prints the receipts
    // on Yes. The register must be connected by the caller. Returns the receipts printed.
    int run();

    // The journal's completion of a receipt found registered: its FR row is marked printed.
    // A group's payment receipt is marked printed only with its commission receipt.
    static void completeSale(Transaction& tr, const DeviceEntry& e, QString& report);
    // The journal's completion of a group's commission receipt found registered.
    static void completeCommission(Transaction& tr, const DeviceEntry& e, QString& report);
    // A return of a payment's receipt registered (a reprint takes the old receipt off first): the payment is
    // unprinted until its new receipt stands.
    static void completeReturn(Transaction& tr, const QString& frUid);
    static void completeReturn(Transaction& tr, const DeviceEntry& e, QString& report);

    static constexpr const char* kSale = "sale";
    static constexpr const char* kCommission = "commission";
    static constexpr const char* kReturn = "return";

private:
    FiscalRegisterSession& reg_;
    FiscalReconciliation& rec_;
    Database& db_;
    WorkingState& ws_;
    Log& log_;
    UserDialogs& dialogs_;
};

} // namespace kvp::fiscal
