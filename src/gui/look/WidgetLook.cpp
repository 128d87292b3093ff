/*
 * Builds the bold Arial font and the solid background fill that windows and controls share.
 */
#include "look/WidgetLook.h"

#include <QWidget>

namespace varomel {

QFont arialBold(double pointSize) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Bold);
    return font;
}

void fillBackground(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(widget.backgroundRole(), colour);
    widget.setPalette(palette);
    // Without auto-fill, a widget that does not paint its own background ignores the palette
    // colour.
    widget.setAutoFillBackground(true);
}

} // namespace varomel
