/*
 * Keeps fr_driver so that fr_connect answers 0 only for kind 4.
 */
#include "base/no_device_register.h"
#include "base/working_state.h"

void NoDeviceRegister::configure(const WorkingState& ws) { driver_ = ws.fr_driver; }
