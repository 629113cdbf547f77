/*
 * Maps a serial port number to its device path, with the fr.ini override first.
 */
#include "base/working_state.h"
#include "base/namespaces.h"

namespace kvp::base {

QString WorkingState::comDevice(int n) const
{
    const QString configured = com_ports.value(n);
    if (!configured.isEmpty())
        return configured;
    // The device count starts at zero: COM1 gives "/dev/ttyS0".
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

} // namespace kvp::base
