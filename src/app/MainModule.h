#pragma once

#include <functional>
#include <QPointF>
#include <QSize>
#include <QString>

class QWidget;

namespace varomel {

class DesktopOpener;

// Names the application "Varomel". Only the name is set: a display name would make Qt append
// it to every window title, and each box and dialog has a title of its own.
void nameApplication();

// Where a window of the given outer size sits in the middle of a screen; negative when the
// window is larger than the screen.
QPointF centeredPosition(QSize screen, QSize window);

// Moves a window to the middle of the primary screen.
void CenterForm(QWidget& window);

// The draw for the home-page visit: 1 to 100, from a generator seeded with the seconds since
// midnight.
int drawHomePageNumber();

// Opens the maker's home page in the browser when the draw gives 7 (one start in a hundred).
void VisitHomePageByChance(const std::function<int()>& draw, DesktopOpener& opener,
                           const QString& homePage);

} // namespace varomel
