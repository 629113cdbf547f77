#pragma once
#include "payment/payment_parameters_actions.h"
#include "app/namespaces.h"

namespace kvp::admin {
class AdminCommands;
}

namespace kvp::app {

// The payment window's "+": the payees list of the payment's service, where the cashier chooses a payee
// or adds one linked to the service; the chosen payee's code goes back to the payment.
class ProvidersEditorAdapter : public payment::ProvidersEditor {
public:
    explicit ProvidersEditorAdapter(admin::AdminCommands& admin) : admin_(admin) {}
    std::optional<QString> addPayee(const QString& kodSrv) override;

private:
    admin::AdminCommands& admin_;
};

} // namespace kvp::app
