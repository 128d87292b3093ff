#pragma once

#include <QStringView>

namespace varomel {

// Whether a file name matches a wildcard pattern the way a Windows folder listing matches it:
// case-blind, "*" stands for any run of characters and "?" for exactly one, and a pattern that
// ends in ".*" also matches names without that last part, so that "*.*" matches every name.
bool matchesWildcard(QStringView name, QStringView pattern);

} // namespace varomel
