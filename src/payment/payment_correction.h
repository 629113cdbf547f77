#pragma once
#include "fiscal/fiscal_printer.h"
#include "util/money.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>
#include "payment/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::fiscal {
class FiscalReconciliation;
class FiscalRegisterSession;
}

namespace kvp::payment {

// What the payment record window may do when it is opened from the payment grid.
struct RecordAccess {
    bool print = false; // "Печать чека"
    bool save = false;  // "Сохранить"
    QString printRefusal; // why "Печать чека" is not offered, shown beside it; empty when it is
    // F1 opens for viewing, F9 (`edit`) for editing; `current_shift`: the list shows the current shift only.
    static RecordAccess of(const WorkingState& ws, bool edit, bool current_shift);
};

// One stored payment as the record window shows and edits it: the payment, its commission payment, the
// receipt text and the budget details.
struct PaymentRecord {
    QString uid, com_uid, fr_uid, kod_srv, service_name, commission_kod_srv, clnt_id, fio, prnstat;
    QString ab_nom, phone, barcd_num, mes, adr, pmnt_cm, podr;
    Money sum, commission;
    bool internal_commission = false; // "(внутренняя)"
    QString dat, tim, oper;
    QString exp_date, exp_uid, exported_dat; // planned export date "DD.MM.YYYY", the export and its date
    bool exported = false;                   // "Платеж выгружен в БИС, п/п №": EXP_UID is set
    QString check2;                          // SERVICE.CHECK2 of the payment's service
    QStringList counters; // CNTR1..CNTR10
    QStringList extra;    // EXP1..EXP5
    QString receipt_text; // FR.TXT1
    // PP
    QString nalprd, statplat, osnplat, datand, inn, tipnp, kbk, okato, n_plat, nom_pp, ls, uip, kod_org;
    QStringList departments; // SELECT PODR FROM BIS ORDER BY PODR
    struct Payee {
        QString kod_org, name;
    };
    std::vector<Payee> payees; // the service's payees
    bool found = false;

    // The planned export date may be changed only while the payment has not been exported.
    bool exportDateEditable() const { return exp_uid.isEmpty(); }
    // ", факт. выгр. " + the export's date beside a read-only export date; empty while editable.
    QString actualExportText() const;
    // "Печать ПД" is offered for services printing a slip copy.
    bool paymentDocumentVisible() const { return check2 == QLatin1String("1"); }
    // "Данные клиента" is hidden only for the anonymous client "1" of a payment not above `id_sum`.
    bool clientDataVisible(Money id_sum) const { return !(sum <= id_sum && clnt_id == QLatin1String("1")); }

    // Throws DbError on a database error; `found` is false for an unknown payment.
    static PaymentRecord load(Database& db, const QString& uid);
    // The payees of a service (after the service was changed).
    static std::vector<Payee> payeesOf(Database& db, const QString& kod_srv);
};

// Correction, receipt reprint, transfer order and payment document of one stored payment. Messages and
// questions go through `dialogs`; every step is written to the daily log.
class PaymentCorrection {
public:
    PaymentCorrection(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                      FiscalRegisterSession& reg, FiscalReconciliation& reconciliation);

    // "Сохранить": writes the corrected payment `edited` over `loaded` (the values as they were read).
    // The payment, its commission row, the receipt row, the department and the budget details are written
    // together (nothing half-way); the account row follows the corrected numbers, its failure only logged.
    // False (with a message) when nothing was saved.
    bool save(const PaymentRecord& loaded, const PaymentRecord& edited);

    enum class Reprint { Declined, Printed, Stopped };
    // "Печать чека": the earlier receipt is returned when it stands on the register, then the receipt is
    // printed again with its reprint number. A failed return stops before the new sale. Of a payment whose
    // commission prints as a receipt of its own, each receipt is its own journaled operation; when only the
    // commission receipt is missing, that one is offered and printed alone.
    Reprint reprint(const QString& uid, const QString& fr_uid);

    // How the earlier receipt of a payment stands on the register, from the device journal's entries of
    // the receipt and, for receipts the journal does not know, from FR.ERR.
    enum class Earlier { Registered, NotRegistered, Unknown };
    Earlier earlierReceipt(const QString& fr_uid, const QString& err);

    // The lines of the transfer order ("Распоряжение"); empty for an unknown payment.
    QStringList transferOrderLines(const QString& uid, bool internal_commission);
    // Prints the transfer order as a plain document; returns the device code.
    int printTransferOrder(const QString& uid, bool internal_commission);
    // "Печать ПД": asks, then prints the payment document of the receipt; false when declined or unknown.
    bool printPaymentDocument(const QString& uid, const QString& fr_uid);

    // "Данные клиента": the client id the identification window opens; a payment without one gets a new
    // id from "clnt_id_gen" (stored with the payment on "Сохранить"). Empty on a database error.
    QString clientIdForIdentification(const QString& clnt_id);

    // The code FR.ERR keeps of a print: 0 printed completely, otherwise the device's code (1 when the
    // device reported none). Whether the receipt stands on the register is the journal's to say.
    static int storedCode(const PrintOutcome& o);

    // "15.Март.2024": the day, the month's name and the year.
    static QString longDate(const QDate& d);

private:
    void log(const QString& text);
    // Prints a payment's receipt (or one `part` of its group) journaled, each outcome's code stored in FR.ERR
    // and the change journaled. With `noneStands` (no earlier receipt of the payment stands on the register)
    // a failed payment receipt stores "1", so the payment stays unprinted for the start-up check.
    PrintOutcome printStoringCode(const ReceiptData& rd, const QString& fr_uid, ReceiptData::Part part,
                                  std::optional<PrintOutcome>* commission, bool noneStands = false);
    // Prints a group's missing commission receipt alone (the register connected); tells the cashier a failure.
    Reprint printMissingCommission(const QString& uid, const QString& fr_uid, const ReceiptData& rd);

    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
    FiscalRegisterSession& reg_;
    FiscalReconciliation& reconciliation_;
};

} // namespace kvp::payment
