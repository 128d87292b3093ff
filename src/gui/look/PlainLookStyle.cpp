#include "look/PlainLookStyle.h"

#include "look/Legibility.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComplex>
#include <QStyleOptionHeader>

namespace varomel {

namespace {

constexpr int kFocusFrameWidth = 2;

// What a part of a control (the focus frame, a scroll bar's handle) keeps against the
// window's colour: beyond the least a part needs, because styles draw shades a little darker
// than the window beside it (a scroll bar's groove, a frame's panel).
constexpr double kPartContrast = kFaintContrast + 1.5;

// A list, not the header inside it.
bool isList(const QWidget* widget) {
    return qobject_cast<const QAbstractItemView*>(widget) != nullptr &&
           qobject_cast<const QHeaderView*>(widget) == nullptr;
}

bool hasKeyboard(const QStyleOption* option) {
    return option->state.testFlag(QStyle::State_HasFocus);
}

void drawFocusFrame(const QStyleOption* option, QPainter* painter) {
    const QPalette& palette = option->palette;
    const QColor colour =
        legibleOn(palette.color(QPalette::Active, QPalette::Window),
                  palette.color(QPalette::Active, QPalette::Highlight), kPartContrast);
    const QRect r = option->rect;
    const int w = kFocusFrameWidth;
    painter->fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
    painter->fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
    painter->fillRect(QRect(r.left(), r.top(), w, r.height()), colour);
    painter->fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), colour);
}

// Styles draw a divider between two columns of a header, but none after the last: the list
// has one column whose edge the user drags.
void drawDividerAfterLastColumn(const QStyleOption* option, QPainter* painter) {
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (header == nullptr || header->orientation != Qt::Horizontal)
        return;
    if (header->position != QStyleOptionHeader::End &&
        header->position != QStyleOptionHeader::OnlyOneSection)
        return;
    const QRect r = option->rect;
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()),
                      option->palette.color(QPalette::Dark));
}

} // namespace

PlainLookStyle::PlainLookStyle() : QProxyStyle(QApplication::style()->name()) {}

void PlainLookStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_HeaderSection)
        drawDividerAfterLastColumn(option, painter);
    else if (element == CE_PushButton && hasKeyboard(option))
        drawFocusFrame(option, painter);
    else if (element == CE_ShapedFrame && hasKeyboard(option) && isList(widget))
        drawFocusFrame(option, painter);
}

// A list's frame is as wide as the focus frame, so that its header and rows leave all of it
// in sight.
int PlainLookStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
    const int width = QProxyStyle::pixelMetric(metric, option, widget);
    if (metric == PM_DefaultFrameWidth && isList(widget))
        return std::max(width, kFocusFrameWidth);
    return width;
}

void PlainLookStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_PanelLineEdit && hasKeyboard(option) &&
        qobject_cast<const QLineEdit*>(widget) != nullptr)
        drawFocusFrame(option, painter);
}

// Styles draw a scroll bar's handle in a shade of the window's colour, barely apart from the
// groove: the handle is filled again in a colour that stands out from the groove.
void PlainLookStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control != CC_ScrollBar)
        return;
    const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (slider.width() < 6 || slider.height() < 6)
        return;
    const QPalette& palette = option->palette;
    const QColor groove = palette.color(QPalette::Window);
    QColor handle = legibleOn(groove, palette.color(QPalette::Mid), kPartContrast);
    if (option->state.testFlag(State_MouseOver))
        handle = handle.darker(115);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(handle);
    painter->drawRoundedRect(QRectF(slider.adjusted(2, 2, -2, -2)), 3, 3);
    painter->restore();
}

void wearPlainLook(QWidget& window) {
    auto* style = new PlainLookStyle;
    style->setParent(&window);
    window.setStyle(style);
    for (QWidget* control : window.findChildren<QWidget*>())
        control->setStyle(style);
}

} // namespace varomel
