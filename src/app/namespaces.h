#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "reports/namespaces.h"
#include "shell/namespaces.h"
#include "exchange/namespaces.h"

namespace kvp::app {
using namespace kvp::shell;
using namespace kvp::reports;
using namespace kvp::exchange;
}
