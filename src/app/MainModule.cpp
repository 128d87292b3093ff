/*
 * Start-up helpers for the main window: naming the application, centring a window on the primary
 * screen, and the chance visit to the home page. centeredPosition does the arithmetic and
 * CenterForm applies it to the window's outer frame. The draw reaches VisitHomePageByChance as a
 * function, so any other draw can stand in for drawHomePageNumber.
 */
#include "app/MainModule.h"

#include "platform/DesktopOpener.h"

#include <bit>
#include <cmath>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTime>
#include <QUrl>
#include <QWidget>
#include <random>

namespace varomel {

namespace {
constexpr int kHomePageNumber = 7;
}

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Varomel"));
}

QPointF centeredPosition(QSize screen, QSize window) {
    return {(screen.width() - window.width()) / 2.0, (screen.height() - window.height()) / 2.0};
}

void CenterForm(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the window keeps its position.
    if (screen == nullptr)
        return;
    const QPointF position =
        centeredPosition(screen->geometry().size(), window.frameGeometry().size());
    // Flooring drops the half pixel of an odd difference: a 1921-wide screen and an 800-wide frame
    // give 560.5, so x is 560.
    window.move(static_cast<int>(std::floor(position.x())),
                static_cast<int>(std::floor(position.y())));
}

int drawHomePageNumber() {
    const float secondsSinceMidnight = QTime::currentTime().msecsSinceStartOfDay() / 1000.0f;
    // The float's bit pattern is the seed, so the same time of day gives the same draw.
    std::mt19937 generator(std::bit_cast<std::uint32_t>(secondsSinceMidnight));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The unit draw lies in [0, 1), so truncating a hundredfold gives 0 to 99, and adding 1 gives
    // 1 to 100.
    return static_cast<int>(unit(generator) * 100) + 1;
}

void VisitHomePageByChance(const std::function<int()>& draw, DesktopOpener& opener,
                           const QString& homePage) {
    if (draw() == kHomePageNumber)
        opener.open(QUrl(homePage));
}

} // namespace varomel
