#pragma once

#include <QChar>
#include <QString>

namespace varomel {

// The one separator the program joins and splits paths with.
#ifdef Q_OS_WIN
inline constexpr QChar kSeparator = u'\\';
#else
inline constexpr QChar kSeparator = u'/';
#endif

// Joins two path parts with exactly one separator between them, as a plain text join: the
// caller decides whether the parts already carry separators.
inline QString joinPath(const QString& folder, const QString& name) {
    return folder + kSeparator + name;
}

} // namespace varomel
