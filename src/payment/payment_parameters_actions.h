#pragma once
#include "payment/provider_gateway.h"
#include "util/money.h"
#include <QString>
#include <optional>
#include <utility>
#include <vector>
#include "payment/namespaces.h"

namespace kvp::payment {

class PaymentParameters;

// The steps the payment parameters window hands its buttons to. Each is filled by the part of the
// program that owns the step; a window without one says the function is not available.

// "OK -->" and "Серия  >>": validates and stores the payment described by the window (edit record,
// service settings, payee details, commission figures) inside the entry transaction. False when nothing
// was stored (the messages have been shown); the window then stays open.
class PaymentStoring {
public:
    virtual ~PaymentStoring() = default;
    virtual bool store(PaymentParameters& payment) = 0;
};

// One statement that puts a row back as it was before a store changed it (or deletes the row the store
// created): parameters by name, nullopt binds NULL.
struct RowRestore {
    QString sql;
    std::vector<std::pair<QString, std::optional<QString>>> params;
};

// What one stored "OK -->" hands to the payment entry window's pending list.
struct StoredPayment {
    QString UID;      // the (first) payment row's UID: the pending list's key
    QString FR_UID;   // the receipt row shared by every payment of this store
    QString lineText; // SERVICE.PRIM padded with 22 blanks and cut to 32, a blank, the total with 2 decimals
    QString LS_ID;    // the highlighted debt line's LS_ID, or the window's LS_ID when none is highlighted
    Money total;      // amount + commission + fee
    // The account, counter and KBK rows as they were before this store, run in reverse order when the
    // cashier cancels the line.
    std::vector<RowRestore> restore;
    // An online payment the provider accepted: the amount it took (amount + fee); empty otherwise.
    std::optional<Money> providerSum;
};

// The payment entry window's pending list. `append` adds the line, its keys and the total, and removes
// the highlighted (paid) debt line; `highlightedDebtLsId` is the LS_ID of that line, empty when none.
class PendingPayments {
public:
    virtual ~PendingPayments() = default;
    virtual QString highlightedDebtLsId() const = 0;
    virtual void append(const StoredPayment& stored) = 0;
    // Whether the account row is already paid by a pending payment of this visit.
    virtual bool paidInVisit(const QString& lsId) const
    {
        (void)lsId;
        return false;
    }
};

// "Проверка": asks the provider about the subscriber and the debt.
class ProviderCheck {
public:
    virtual ~ProviderCheck() = default;
    virtual GatewayCheckResult check(const GatewaySettings& gateway, const QString& phone, const QString& account) = 0;
};

// The provider check through the provider gateway.
class GatewayProviderCheck : public ProviderCheck {
public:
    explicit GatewayProviderCheck(ProviderGateway& gateway) : gateway_(gateway) {}
    GatewayCheckResult check(const GatewaySettings& gateway, const QString& phone, const QString& account) override
    {
        return gateway_.check(gateway, phone, account);
    }

private:
    ProviderGateway& gateway_;
};

// "Идентификация клиента": the client identification window for the payer and address of the payment.
struct IdentificationRequest {
    QString CLNT_ID;
    QString DOM;
    QString KV;
    QString KORP;
    QString code; // the address code
    QString UID;  // the payment the client is linked to on saving (the payment record window), or empty
};

class ClientIdentification {
public:
    virtual ~ClientIdentification() = default;
    // Shows the window for request.CLNT_ID; returns the client id it ended with (ident_clnt_id).
    virtual QString identify(const IdentificationRequest& request) = 0;
};

// "+" beside the payee: the providers editor on the service, with a payment document per payment;
// returns the payee chosen there (KOD_ORG), or nothing.
class ProvidersEditor {
public:
    virtual ~ProvidersEditor() = default;
    virtual std::optional<QString> addPayee(const QString& kodSrv) = 0;
};

} // namespace kvp::payment
