#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "fiscal/namespaces.h"
#include "widgets/namespaces.h"

namespace kvp::reports {
using namespace kvp::base;
using namespace kvp::widgets;
using namespace kvp::fiscal;
}
