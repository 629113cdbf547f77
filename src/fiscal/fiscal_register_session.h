#pragma once
#include "base/register_session.h"
#include "fiscal/fiscal_printer.h"
#include <memory>
#include "fiscal/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::util {
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::fiscal {

// The program's register: the FiscalPrinter of the device kind the working state names (made anew when
// fr_driver changes), reading its settings and keeping fr_connected and fr_shift_open in the working state.
class FiscalRegisterSession : public RegisterSession {
public:
    FiscalRegisterSession(WorkingState& ws, Log& log, Clock& clock, UserDialogs& dialogs);

    bool create_driver() override;
    int fr_connect(const QString& password = QString()) override;
    void fr_disconnect() override;
    RegisterShiftState shift_state(bool force_open, bool printer_shift_state) override;
    void release_driver() override;

    // Whether the device kind's driver sees serial port "COM" + n.
    bool portExists(const QString& port);
    // The printer of the configured device kind.
    FiscalPrinter* printer();

private:
    WorkingState& ws_;
    Log& log_;
    Clock& clock_;
    UserDialogs& dialogs_;
    std::unique_ptr<FiscalPrinter> printer_;
    int kind_ = -1;
};

// "Открыть ящик": the ATOL driver's OpenDrawer, after fr_connect for driver kind 1, then fr_disconnect.
// Returns the driver's code; -1 when the configured device has no drawer command.
int open_drawer(FiscalRegisterSession& session);

} // namespace kvp::fiscal
