#include "util/progress.h"
#include "util/namespaces.h"

namespace kvp::util {


} // namespace kvp::util
