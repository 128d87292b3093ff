#pragma once

#include <QFont>

class QColor;
class QWidget;

namespace varomel {

// The program's one typeface, bold, at the given size in points.
QFont arialBold(double pointSize);

// Fills the widget's background with a solid colour. A check box fills with its button role,
// so the colour goes to whatever role the widget fills with.
void fillBackground(QWidget& widget, const QColor& colour);

} // namespace varomel
