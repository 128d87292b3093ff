/*
 * Centres a window's outer frame, title bar included, on the primary screen, and does nothing when
 * there is no primary screen.
 */
#include "look/Centering.h"

#include <cmath>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace varomel {

QPointF centeredPosition(QSize screen, QSize window) {
    return {(screen.width() - window.width()) / 2.0, (screen.height() - window.height()) / 2.0};
}

void centerOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QPointF position =
        centeredPosition(screen->geometry().size(), window.frameGeometry().size());
    // Floor rounds half pixels the same way for either sign: 459.5 gives 459, and -0.5 gives -1.
    window.move(static_cast<int>(std::floor(position.x())),
                static_cast<int>(std::floor(position.y())));
}

} // namespace varomel
