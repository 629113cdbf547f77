#pragma once
// The library's namespace and the layers below it that its code names without qualification.
#include "startup/namespaces.h"
#include "payment/namespaces.h"
#include "widgets/namespaces.h"
#include "card/namespaces.h"

namespace kvp::shell {
using namespace kvp::startup;
using namespace kvp::payment;
using namespace kvp::widgets;
using namespace kvp::card;
}
