#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "db/namespaces.h"

namespace kvp::base {
using namespace kvp::db;
}
