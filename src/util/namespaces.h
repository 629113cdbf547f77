#pragma once
// The library's namespace and the layers below it that its code names without qualification.

namespace kvp::util {
}
