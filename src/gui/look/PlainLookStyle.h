#pragma once

#include <QProxyStyle>

class QWidget;

namespace varomel {

// The look without a skin: the desktop's own style, with what it leaves faint or out drawn
// plainly. The button, list or text box that has the keyboard wears a frame two pixels wide
// in the highlight colour, the list's last column ends in a divider, as the others do, and a
// scroll bar's handle stands out from its groove.
class PlainLookStyle final : public QProxyStyle {
    Q_OBJECT

public:
    // Over the style the application uses.
    PlainLookStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
};

// Gives the window and every control in it the plain look; the window owns the style.
void wearPlainLook(QWidget& window);

} // namespace varomel
