/*
 * Keeps one FiscalPrinter for the device kind named in the working state and builds a new one
 * whenever fr_driver changes. Callers should therefore fetch it through printer() each time rather
 * than keep the pointer. The connection, shift and port calls all go through that current printer.
 */
#include "fiscal/fiscal_register_session.h"
#include "base/working_state.h"
#include "fiscal/fiscal_drivers.h"
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

FiscalRegisterSession::FiscalRegisterSession(WorkingState& ws, Log& log, Clock& clock, UserDialogs& dialogs)
    : ws_(ws), log_(log), clock_(clock), dialogs_(dialogs)
{
}

FiscalPrinter* FiscalRegisterSession::printer()
{
    // kind_ starts at -1 and release_driver() resets it, so the next call builds a fresh printer.
    if (!printer_ || kind_ != ws_.fr_driver) {
        kind_ = ws_.fr_driver;
        printer_ = std::make_unique<FiscalPrinter>(ws_, FiscalDrivers::emulated(kind_, ws_.work_folder, clock_), log_,
                                                   clock_, dialogs_);
    }
    return printer_.get();
}

bool FiscalRegisterSession::create_driver()
{
    FiscalPrinter* p = printer();
    // ATOL and Shtrih kinds succeed only if their driver object exists; any other kind counts as
    // created.
    return is_atol(kind_) ? p->atol() != nullptr : is_shtrih(kind_) ? p->shtrih() != nullptr : true;
}

int FiscalRegisterSession::fr_connect(const QString& password) { return printer()->fr_connect(password); }

void FiscalRegisterSession::fr_disconnect() { printer()->fr_disconnect(); }

RegisterShiftState FiscalRegisterSession::shift_state(bool force_open, bool printer_shift_state)
{
    return printer()->register_shift_state(force_open, printer_shift_state);
}

void FiscalRegisterSession::release_driver()
{
    printer_.reset();
    kind_ = -1;
}

bool FiscalRegisterSession::portExists(const QString& port) { return printer()->drivers().portExists(port); }

int open_drawer(FiscalRegisterSession& session)
{
    FiscalPrinter* p = session.printer();
    // Only the ATOL kind connects first; the drawer command exists only on an ATOL driver,
    // otherwise rc stays -1.
    if (p->settings().fr_driver == FrAtol)
        session.fr_connect();
    int rc = -1;
    if (p->atol())
        rc = p->atol()->OpenDrawer();
    session.fr_disconnect();
    return rc;
}

} // namespace kvp::fiscal
