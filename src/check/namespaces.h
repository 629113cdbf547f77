#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "base/namespaces.h"

namespace kvp::check {
using namespace kvp::base;
}
