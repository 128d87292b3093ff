#pragma once

#include <array>
#include <QLine>
#include <QRect>
#include <QSize>

namespace varomel {

// Where the splash window's parts go, in twips, for a picture of a given size in twips.
struct SplashLayout {
    QSize window;               // also the size of Image1: the picture and the band below it
    QRect check1;               // "Hide this at next startup", 20 twips above the bottom
    std::array<QLine, 4> lines; // Line1 to Line4: left, top, right and bottom edge
};

SplashLayout splashLayout(QSize pictureTwips);

// Twips to pixels, to the nearest pixel: a check box at 2905 twips sits at pixel 194 (193.67).
int nearestPixel(int twips);
QRect nearestPixels(QRect twips);

// The one-pixel strip that shows a frame line, cut off where the window ends.
QRect lineStrip(QLine twips, QSize windowPixels);

} // namespace varomel
