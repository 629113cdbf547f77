#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "base/namespaces.h"
#include "net/namespaces.h"
#include "widgets/namespaces.h"

namespace kvp::exchange {
using namespace kvp::base;
using namespace kvp::net;
using namespace kvp::widgets;
}
