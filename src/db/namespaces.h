#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "util/namespaces.h"

namespace kvp::db {
using namespace kvp::util;
}
