#pragma once
#include "shell/cancellation_devices.h"
#include "shell/namespaces.h"

namespace kvp::fiscal {
class FiscalRegisterSession;
}

namespace kvp::shell {

// The register half of a payment cancellation: the connection, the return receipt and plain lines. The
// pinpad, the provider's gateway and the central server are not bound yet and report that nothing happened.
class FiscalCancellationDevices : public NoCancellationDevices {
public:
    explicit FiscalCancellationDevices(FiscalRegisterSession& session) : session_(session) {}
    int fr_connect() override;
    void fr_disconnect() override;
    int print_receipt(const ReceiptData& r, const QStringList& extra_lines, int& code) override;
    PrintOutcome print_return(const ReceiptData& r, const QStringList& extra_lines) override;
    int receipt_number() override;
    int print_text(const QStringList& lines) override;

private:
    FiscalRegisterSession& session_;
};

} // namespace kvp::shell
