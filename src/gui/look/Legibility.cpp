/*
 * Measures how far apart two colours stand by their relative luminance, and nudges the text
 * colours in widget palettes until they read against their backgrounds. keepTextLegible walks the
 * window and its children. For each colour group, makeLegible blends each text role over its
 * background role and checks the result. It replaces only colours below kFaintContrast, using
 * legibleOn, which moves lightness in hundredth steps towards white or black.
 */
#include "look/Legibility.h"

#include <array>
#include <cmath>
#include <QWidget>

namespace varomel {

namespace {

double relativeLuminance(const QColor& colour) {
    const auto linear = [](double channel) {
        // Turns a gamma-encoded channel from 0 to 1 into linear light; the weights below add up to
        // 1, so white gives 1 and black gives 0.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// Each background role with the text drawn on it.
struct RolePair {
    QPalette::ColorRole background;
    QPalette::ColorRole text;
};
constexpr std::array kTextOnBackground{
    RolePair{QPalette::Window, QPalette::WindowText},
    RolePair{QPalette::Base, QPalette::Text},
    RolePair{QPalette::Base, QPalette::PlaceholderText},
    RolePair{QPalette::Button, QPalette::ButtonText},
    RolePair{QPalette::Highlight, QPalette::HighlightedText},
};

// The colour as it shows when drawn over the background: a half-transparent placeholder
// is fainter than its colour says.
QColor over(const QColor& colour, const QColor& background) {
    const double a = colour.alphaF();
    return QColor::fromRgbF(colour.redF() * a + background.redF() * (1 - a),
                            colour.greenF() * a + background.greenF() * (1 - a),
                            colour.blueF() * a + background.blueF() * (1 - a));
}

bool makeLegible(QPalette& palette) {
    bool changed = false;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const double target = group == QPalette::Disabled ? kDisabledContrast : kClearContrast;
        for (const RolePair& pair : kTextOnBackground) {
            const QColor background = palette.color(group, pair.background);
            const QColor text = over(palette.color(group, pair.text), background);
            // Only text under 3 is touched, yet it is lifted to 10 (3.5 when disabled), so a
            // colour already at 5 stays as it is.
            if (contrastRatio(background, text) >= kFaintContrast)
                continue;
            // The blended text is opaque, so a half-transparent placeholder comes back as a solid
            // colour.
            palette.setColor(group, pair.text, legibleOn(background, text, target));
            changed = true;
        }
    }
    return changed;
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = relativeLuminance(a) + 0.05;
    const double second = relativeLuminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

QColor legibleOn(const QColor& background, const QColor& colour, double ratio) {
    if (contrastRatio(background, colour) >= ratio)
        return colour;
    // Towards white on a dark background, towards black on a light one.
    const bool lighten =
        contrastRatio(background, Qt::white) > contrastRatio(background, Qt::black);
    const QColor hsl = colour.toHsl();
    QColor moved = hsl;
    // Each step moves lightness a hundredth of the way to the end: from 0.4 towards white, step 10
    // gives 0.46. Step 100 reaches pure white or black, which is returned even if still short of
    // the ratio.
    for (int step = 1; step <= 100 && contrastRatio(background, moved) < ratio; ++step) {
        const double lightness =
            hsl.lightnessF() + (lighten ? 1 - hsl.lightnessF() : -hsl.lightnessF()) * step / 100.0;
        moved = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF());
    }
    return moved.toRgb();
}

void keepTextLegible(QWidget& window) {
    window.ensurePolished(); // the skin's colours are in the palettes once polished
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        widget->ensurePolished();
        QPalette palette = widget->palette();
        // setPalette runs only on a change, so widgets whose colours already read keep the palette
        // they had.
        if (makeLegible(palette))
            widget->setPalette(palette);
    }
}

} // namespace varomel
