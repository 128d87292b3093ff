/*
 * Centres a watched window once, when a move, resize or show finds it visible with a frame around
 * it.
 */
#include "look/CenterWhenFramed.h"

#include "look/Centering.h"

#include <QEvent>
#include <QWidget>

namespace varomel {

void CenterWhenFramed::watch(QWidget& window) {
    window.installEventFilter(new CenterWhenFramed(window));
}

// The window owns the filter, so it goes with the window if no frame ever arrives.
CenterWhenFramed::CenterWhenFramed(QWidget& window) : QObject(&window), m_window(window) {}

bool CenterWhenFramed::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool mayBeFramed = type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show;
    if (watched == &m_window && mayBeFramed && m_window.isVisible() &&
        m_window.frameGeometry().size() != m_window.size()) {
        m_window.removeEventFilter(this);
        centerOnScreen(m_window);
        deleteLater();
    }
    return false;
}

} // namespace varomel
