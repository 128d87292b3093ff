#pragma once

#include <QString>

namespace varomel {

class Dialogs;

// Lets the user pick one folder: its full path (a root keeps its separator), or the empty
// text when nothing was chosen. The browser opens at the nearest existing folder of
// `startPath` (itself or a parent); with an empty start, nothing is preselected.
QString browseForFolder(Dialogs& dialogs, const QString& prompt, const QString& startPath = {});

// The nearest existing folder of a path: itself, else its nearest existing parent; empty for
// an empty or relative path.
QString nearestExistingFolder(const QString& path);

} // namespace varomel
