#include "splash/SplashLayout.h"

#include "look/Twips.h"

#include <cmath>

namespace varomel {

namespace {

constexpr int kBand = 300; // white band below the picture, for the check box
constexpr int kCheckLeft = 120;
constexpr int kCheckWidth = 4215;
constexpr int kCheckHeight = 375;
constexpr int kCheckAboveBottom = 20;
constexpr int kLineInset = 10;     // the right and bottom lines sit on the last pixel
constexpr int kLineLength = 10000; // reaches past any window; the window cuts it off

} // namespace

SplashLayout splashLayout(QSize pictureTwips) {
    const int width = pictureTwips.width();
    const int height = pictureTwips.height() + kBand;
    const QRect check1(kCheckLeft, height - kCheckHeight - kCheckAboveBottom, kCheckWidth,
                       kCheckHeight);
    return {QSize(width, height),
            check1,
            {QLine(0, 0, 0, kLineLength), QLine(0, 0, kLineLength, 0),
             QLine(width - kLineInset, 0, width - kLineInset, kLineLength),
             QLine(0, height - kLineInset, kLineLength, height - kLineInset)}};
}

int nearestPixel(int twips) {
    return static_cast<int>(std::lround(double(twips) / kTwipsPerPixel));
}

QRect nearestPixels(QRect twips) {
    return QRect(nearestPixel(twips.left()), nearestPixel(twips.top()), nearestPixel(twips.width()),
                 nearestPixel(twips.height()));
}

QRect lineStrip(QLine twips, QSize windowPixels) {
    const QPoint from(nearestPixel(twips.x1()), nearestPixel(twips.y1()));
    const QPoint to(nearestPixel(twips.x2()), nearestPixel(twips.y2()));
    return QRect(from, to).normalized().intersected(QRect(QPoint(0, 0), windowPixels));
}

} // namespace varomel
