/*
 * SystemClock reads local time and blocks the calling thread; a wait of zero or less returns at
 * once.
 */
#include "util/clock.h"
#include <QThread>
#include "util/namespaces.h"

namespace kvp::util {

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

void SystemClock::sleep(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace kvp::util
