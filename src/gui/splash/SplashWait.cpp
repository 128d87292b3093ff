#include "splash/SplashWait.h"

#include "platform/process/PreciseSleep.h"

#include <QDeadlineTimer>

namespace varomel {

QCoro::Task<> waitForSplash(std::chrono::duration<double> seconds) {
    using std::chrono::ceil;
    using std::chrono::milliseconds;
    const QDeadlineTimer deadline(ceil<milliseconds>(seconds), Qt::PreciseTimer);
    // A timer may fire a little early; the deadline decides when the wait is over.
    while (!deadline.hasExpired())
        co_await sleepPrecisely(ceil<milliseconds>(deadline.remainingTimeAsDuration()));
}

} // namespace varomel
