/*
 * Draws 1 to 100 from a time-seeded generator, and opens the home page through the opener when the
 * supplied draw gives 7.
 */
#include "base/HomePageVisit.h"

#include "platform/desktop/DesktopOpener.h"

#include <bit>
#include <QTime>
#include <QUrl>
#include <random>

namespace varomel {

namespace {
constexpr int kHomePageNumber = 7;
}

int drawHomePageNumber() {
    const float secondsSinceMidnight = QTime::currentTime().msecsSinceStartOfDay() / 1000.0f;
    std::mt19937 generator(std::bit_cast<std::uint32_t>(secondsSinceMidnight));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Example: a unit draw of 0.064 gives 6, plus 1 is 7.
    return static_cast<int>(unit(generator) * 100) + 1;
}

void visitHomePageByChance(const std::function<int()>& draw, DesktopOpener& opener,
                           const QString& homePage) {
    if (draw() == kHomePageNumber)
        opener.open(QUrl(homePage));
}

} // namespace varomel
