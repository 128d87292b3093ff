#pragma once

#include <QPointF>
#include <QSize>

class QWidget;

namespace varomel {

// Where a window of the given outer size sits in the middle of a screen; negative when the
// window is larger than the screen.
QPointF centeredPosition(QSize screen, QSize window);

// Moves a window to the middle of the primary screen.
void centerOnScreen(QWidget& window);

} // namespace varomel
