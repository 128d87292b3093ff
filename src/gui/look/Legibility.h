#pragma once

#include <QColor>

class QWidget;

namespace varomel {

// The contrast of two colours as the eye sees it, from 1 (none) to 21 (black on white): the
// ratio of their relative luminances, each plus 0.05.
double contrastRatio(const QColor& a, const QColor& b);

// The colour, lightened or darkened as little as needed (keeping its hue) to stand at least
// `ratio` against the background; the colour itself when it already does.
QColor legibleOn(const QColor& background, const QColor& colour, double ratio);

// Text below this contrast is hard to read for anyone; the parts of a control need as much.
inline constexpr double kFaintContrast = 3;
// What text that had to give way reaches: well beyond what most eyes need, because the thin
// strokes of small text are drawn part-way into the background.
inline constexpr double kClearContrast = 10;

// Disabled text is meant to look faint, yet still be read: what it reaches when it had to
// give way.
inline constexpr double kDisabledContrast = kFaintContrast + 0.5;

// Keeps the text of the window and every control in it legible on its background: where a
// fill or a skin set a background and the desktop's palette (a dark theme, say) a text
// colour that stands out from it less than kFaintContrast, the text colour gives way until
// it reaches kClearContrast (kDisabledContrast for disabled text). Colours that already read
// stay as they are. Run once the window's look is complete (its fills, its skin).
void keepTextLegible(QWidget& window);

} // namespace varomel
