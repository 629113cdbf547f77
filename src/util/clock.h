#pragma once
#include <QDateTime>
#include "util/namespaces.h"

namespace kvp::util {

// Time source of the program. The system clock in the program; tests drive a ManualClock so that
// shift ages and device waits run in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual void sleep(int ms) = 0;
    QDate today() const { return now().date(); }
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
    void sleep(int ms) override;
};

} // namespace kvp::util
