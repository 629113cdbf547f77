#pragma once
#include "payment/payment_parameters.h"
#include "payment/payment_parameters_actions.h"
#include "util/money.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "payment/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
class DbError;
}

namespace kvp::exchange {
class CentralExchange;
}

namespace kvp::card {
class PinpadOperations;
}

namespace kvp::fiscal {
class FiscalReconciliation;
class FiscalRegisterSession;
}

namespace kvp::payment {

// One line of the debt list or of a suggestion list: what is shown and its key.
struct EntryLine {
    QString text;
    QString key;
    bool header() const { return key.startsWith(QLatin1Char(' ')); }
};

// One line of the pending list.
struct PendingLine {
    QString text;
    QString UID;   // the payment row (payk)
    QString LS_ID; // the account row it paid (pending_ls_ids), empty without one
    QString FR_UID;
    Money total;
    std::vector<RowRestore> restore; // the rows its store changed, as they were before
    std::optional<Money> providerSum; // an online payment the provider accepted: what it took
};

// The address text split into street, house and flat.
struct AddressParts {
    QString street, house, flat;
};

// The payment entry window `vvod` without its widgets: the state of one visit, the client stage (name and
// address suggestions, "Продолжить ->"), the services stage (debt list, pending list, cancellation, name
// correction) and the confirmation that commits the visit and prints its receipts. Payments live in the
// entry transaction until the confirmation commits it; the client stage's own writes are committed at once
// in the main transaction.
class PaymentEntry : public PendingPayments {
public:
    PaymentEntry(Database& db, DbUtils& utils, WorkingState& ws, Log& log, UserDialogs& dialogs);
    ~PaymentEntry() override;

    // --- the parts of the program the visit uses; each may stay unset
    void setCentral(exchange::CentralExchange* c) { central_ = c; }
    void setRegister(FiscalRegisterSession* reg, FiscalReconciliation* rec)
    {
        reg_ = reg;
        rec_ = rec;
    }
    void setPinpad(PinpadOperations* p) { pinpad_ = p; }
    // The client choice window "Выберите клиента": the index chosen, or -1 when closed without a choice.
    std::function<int(const QStringList& rows)> chooseClient;
    // The change window with the total: false when the cashier cancelled ("Отмена платежа").
    std::function<bool(Money total, const QString& setting)> changeWindow;
    // After the confirmation: the main window's payment list is reopened.
    std::function<void()> listsChanged;

    // --- the window state
    QString cur_clnt_id, cur_adr_id, scanned_barcode, scanned_ls_id;
    bool new_client_mode = false;
    Money pending_total;
    // client stage fields
    QString fio, adr, ls, phone, barcode;
    // services stage
    QString email;
    bool rasp = false;
    QString headerName; // the services stage's client name
    QString clientInn;
    bool employee = false;
    QList<EntryLine> debts;  // usl / uslk
    int highlightedDebt = -1;
    QList<PendingLine> pending; // pay / payk / pending_ls_ids
    bool confirming = false;    // the confirm buttons and the pending list are disabled

    // Opening from the main window: false (nothing happens) without an open shift.
    bool open();
    // The reset of the opening.
    void reset();

    // --- name field
    // Whether `c` may be typed at `caret` into the name text.
    static bool nameKeyAccepted(const QString& text, int caret, QChar c);
    static bool allDigits(const QString& text);
    // The first screen of names starting with the normalised prefix ("first 50").
    QList<EntryLine> nameSuggestions(const QString& prefix);
    // A name suggestion accepted: name and client taken; returns the address count label text.
    QString acceptName(const EntryLine& line);
    // "Найти" beside the name: the central lookup, then the suggestions (none below 3 characters).
    QList<EntryLine> searchName();

    // --- address field
    static AddressParts splitAddress(const QString& text);
    QList<EntryLine> addressSuggestions(const QString& text);
    void acceptAddress(const QString& adrId);
    QList<EntryLine> searchAddress();

    // --- "Продолжить ->": true when the window goes to the services stage.
    bool proceed();
    // The debt list for the current client / address, keeping listed and pending keys.
    void loadDebts();
    // The detail memo of a debt line and its hint (the service), empty for a header.
    QString debtDetail(int row, QString* hint = nullptr);
    // Delete on a debt line (asks first).
    void deleteDebt(int row);
    // What the payment parameters window is opened with: the debt line's account, or a new payment.
    PaymentOpening openingForDebt(int row) const;
    PaymentOpening openingForNew() const;
    bool payable(int row) const { return row >= 0 && row < debts.size() && !debts[row].key.isEmpty() && !debts[row].header(); }

    // --- pending list
    QString pendingDetail(int row);
    // Delete or "<--" on a pending line (asks first); true when it was cancelled.
    bool cancelPending(int row);
    QString totalText() const;

    // "Уточнить ФИО".
    void correctName();
    // "<- Назад": true when the window is to close (nofio).
    bool back();
    void newClient();
    // "Отмена" and closing the window.
    void cancelVisit();
    // Before the visit is dropped ("<- Назад", "Отмена", closing): with online payments the provider has
    // accepted, asks whether to drop them anyway and, if so, tells the cashier which payments the provider
    // keeps. False when the cashier keeps the visit.
    bool mayDrop();

    // Confirmation: cash (card = false) or card. True when the visit was committed (the window closes).
    bool confirm(bool card);

    // PendingPayments
    QString highlightedDebtLsId() const override;
    void append(const StoredPayment& stored) override;
    bool paidInVisit(const QString& lsId) const override;

    static QString lineText(const QString& prim, Money amount);

private:
    void clientWriteFailed(const DbError& e);
    QString newClient(const QString& name);
    void screen();
    void restoreDebt(const QString& lsId);
    void printReceipts(int type);
    void central(const std::function<void(exchange::CentralExchange&)>& f);

    Database& db_;
    DbUtils& utils_;
    WorkingState& ws_;
    Log& log_;
    UserDialogs& dialogs_;
    exchange::CentralExchange* central_ = nullptr;
    FiscalRegisterSession* reg_ = nullptr;
    FiscalReconciliation* rec_ = nullptr;
    PinpadOperations* pinpad_ = nullptr;
};

} // namespace kvp::payment
