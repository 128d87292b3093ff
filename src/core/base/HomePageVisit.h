#pragma once

#include <functional>
#include <QString>

namespace varomel {

class DesktopOpener;

// The draw for the home-page visit: 1 to 100, from a generator seeded with the seconds since
// midnight.
int drawHomePageNumber();

// Opens the maker's home page in the browser when the draw gives 7 (one start in a hundred).
void visitHomePageByChance(const std::function<int()>& draw, DesktopOpener& opener,
                           const QString& homePage);

} // namespace varomel
