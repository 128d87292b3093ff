/*
 * Decides for a long walk when to hand control to the event loop and when to stop. keepGoing
 * yields once each slice has elapsed, then answers from stopped(), which uses the window's
 * liveness and the visibility captured at construction.
 */
#include "folders/WalkControl.h"

#include "queue/MainWindow.h"

#include <QCoro/QCoroTimer>

namespace varomel {

WalkControl::WalkControl(MainWindow* window, std::chrono::milliseconds slice)
    : m_window(window), m_alive(window != nullptr ? window->qobject() : nullptr),
      m_wasShown(window != nullptr && window->isShown()), m_slice(slice) {
    m_sinceYield.start();
}

bool WalkControl::stopped() const {
    if (m_window == nullptr)
        return false;
    // A window that was not shown when the walk began is judged only by its destruction, not by
    // being hidden.
    return m_alive.isNull() || (m_wasShown && !m_window->isShown());
}

bool WalkControl::due() const {
    return std::chrono::milliseconds(m_sinceYield.elapsed()) >= m_slice;
}

QCoro::Task<bool> WalkControl::keepGoing() {
    if (due()) {
        // A zero timer fires once the events that are waiting now have been handled.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        m_sinceYield.restart();
    }
    co_return !stopped();
}

} // namespace varomel
