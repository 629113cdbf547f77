#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "fiscal/namespaces.h"

namespace kvp::startup {
using namespace kvp::fiscal;
}
