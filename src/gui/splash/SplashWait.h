#pragma once

#include <chrono>
#include <QCoro/QCoroTask>

namespace varomel {

// Returns once the given time has passed; meanwhile the event loop runs, so the splash window
// paints and its check box answers. The time is measured on the monotonic clock, so a wait
// across midnight, or while the system clock is set, lasts just as long.
QCoro::Task<> waitForSplash(std::chrono::duration<double> seconds);

} // namespace varomel
