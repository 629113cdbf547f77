#pragma once
#include <QString>
#include <QStringList>
#include "payment/namespaces.h"

namespace kvp::util {
class UserDialogs;
}

namespace kvp::base {
struct WorkingState;
}

namespace kvp::payment {

class PaymentParameters;

// The checks "OK -->" runs before anything is stored. Every check runs; each failing one adds its
// message. The meter questions are put to the cashier as they come (Yes keeps the readings, No adds the
// counter's message). With the named setting "empcnt", once every check has passed, each current reading
// equal to its previous reading is set to 0 in the edit record (the counter was not read).
class PaymentValidation {
public:
    // The messages of the failed checks, in order; empty when the payment may be stored.
    static QStringList check(PaymentParameters& payment, const base::WorkingState& ws, UserDialogs& dialogs);
    // The messages as one box shows them: each followed by "\r\n".
    static QString boxText(const QStringList& messages);
};

} // namespace kvp::payment
