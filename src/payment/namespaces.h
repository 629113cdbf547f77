#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "fiscal/namespaces.h"
#include "net/namespaces.h"
#include "card/namespaces.h"
#include "widgets/namespaces.h"
#include "import/namespaces.h"

namespace kvp::payment {
using namespace kvp::fiscal;
using namespace kvp::net;
using namespace kvp::card;
using namespace kvp::widgets;
}
