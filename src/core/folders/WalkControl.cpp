#include "queue/WalkControl.h"

#include <QCoro/QCoroTimer>

namespace varomel {

WalkControl::WalkControl(QWidget* window, std::chrono::milliseconds slice)
    : m_window(window), m_watched(window != nullptr),
      m_wasShown(window != nullptr && window->isVisible()), m_slice(slice) {
    m_sinceYield.start();
}

bool WalkControl::stopped() const {
    if (!m_watched)
        return false;
    return m_window.isNull() || (m_wasShown && !m_window->isVisible());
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
