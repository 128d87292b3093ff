#pragma once

#include <chrono>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTimer>

namespace varomel {

// Waits the given time while the event loop runs, on a precise timer: a coarse one may end a
// wait 5% early. When `wakeOn` is given, its `signal` ends the wait at once.
template <class Sender = QObject, class Signal = decltype(&QObject::destroyed)>
QCoro::Task<> sleepPrecisely(std::chrono::milliseconds length, const Sender* wakeOn = nullptr,
                             Signal signal = nullptr) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    if (wakeOn != nullptr)
        QObject::connect(wakeOn, signal, &timer, [&timer] { timer.start(0); });
    timer.start(length);
    co_await timer;
}

} // namespace varomel
