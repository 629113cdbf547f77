/*
 * Forwards the register steps of a payment cancellation to the shared fiscal register session.
 * Connect and disconnect pass straight through, and each print call first loads its lines onto the
 * session's printer, then prints.
 */
#include "shell/fiscal_cancellation.h"
#include "fiscal/fiscal_register_session.h"
#include "shell/namespaces.h"

namespace kvp::shell {

int FiscalCancellationDevices::fr_connect() { return session_.fr_connect(); }

void FiscalCancellationDevices::fr_disconnect() { session_.fr_disconnect(); }

int FiscalCancellationDevices::print_receipt(const ReceiptData& r, const QStringList& extra_lines, int& code)
{
    FiscalPrinter* p = session_.printer();
    // The print call takes only the receipt data, so the extra lines are set on the printer object
    // just before it; print_return and print_text do the same.
    p->receipt_extra_lines = extra_lines;
    return p->print_receipt(r, code);
}

PrintOutcome FiscalCancellationDevices::print_return(const ReceiptData& r, const QStringList& extra_lines)
{
    FiscalPrinter* p = session_.printer();
    p->receipt_extra_lines = extra_lines;
    return p->print(r);
}

int FiscalCancellationDevices::receipt_number() { return session_.printer()->receipt_number(); }

int FiscalCancellationDevices::print_text(const QStringList& lines)
{
    FiscalPrinter* p = session_.printer();
    p->document_lines = lines;
    return p->print_text(false);
}

} // namespace kvp::shell
