#pragma once
#include <QString>
#include <functional>
#include "base/namespaces.h"

namespace kvp::base {

// The register's shift as its driver reports it: open, and open for more than 24 hours.
struct RegisterShiftState {
    bool open = false;
    bool over24h = false;
    bool answered = true; // false: the register did not answer, `open` tells nothing
};

// What start-up, the status refresh and the department change need of the fiscal register. The fiscal
// layer implements it over its drivers and reads the connection settings from the working state at every
// call. Result codes are the drivers' own: 0 = success; fr_connect gives 21 when a Prim shift was opened
// on an earlier day, 13 when the port does not exist, 10 when the device does not answer.
class RegisterSession {
public:
    virtual ~RegisterSession() = default;

    // Creates the driver object of an ATOL (1, 6) or Shtrih (2, 5) configuration once at start-up;
    // false when it cannot be created. Not called for the other drivers.
    virtual bool create_driver() = 0;
    // Connects; a non-empty password replaces fr_password on ATOL and Shtrih.
    virtual int fr_connect(const QString& password = QString()) = 0;
    virtual void fr_disconnect() = 0;
    // The register's shift. `force_open`: a Shtrih register's shift counts as open whatever its mode;
    // `printer_shift_state`: the shift state of a Windows printer, which has none of its own.
    virtual RegisterShiftState shift_state(bool force_open, bool printer_shift_state) = 0;
    // Releases the ATOL driver object when the program ends.
    virtual void release_driver() = 0;
};

// Opening and closing the cashier's shift: the register's shift and the SMENA row, OPERATOR.SMENA_NOM,
// the lists and the status refresh at the end.
class ShiftOperations {
public:
    virtual ~ShiftOperations() = default;
    // Opens a shift and makes it cur_smena_nom. False when the register failed and the cashier chose to end
    // the program instead of going on.
    virtual bool OpenSession() = 0;
    // False when the register refused: the database shift stays open.
    virtual bool CloseSession() = 0;
    // Opens a database shift for the cashier in the register's shift already open (another cashier's of
    // today): the register is not asked. False when the row could not be written.
    virtual bool OpenDatabaseShift() = 0;
    // Closes another cashier's database shift once the register's Z report closed it.
    virtual bool CloseDatabaseShift(const QString& smena_nom, const QString& oper_nom) = 0;
};

// Whether serial port `port` ("COM" + n) exists on this computer; `device` is the device path the
// work folder maps it to (fr.ini "com<n>=", else /dev/ttyS<n-1>).
using PortCheck = std::function<bool(const QString& port, const QString& device)>;
// The device can be opened for reading and writing.
bool serial_port_exists(const QString& device);
inline bool serial_port_exists(const QString& /*port*/, const QString& device) { return serial_port_exists(device); }

} // namespace kvp::base
