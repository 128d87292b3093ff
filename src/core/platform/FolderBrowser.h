#pragma once

#include <QString>

namespace varomel {

class Dialogs;

// Lets the user pick one folder: its full path (a root keeps its separator), or the empty
// text when nothing was chosen. Nothing is preselected.
QString browseForFolder(Dialogs& dialogs, const QString& prompt);

} // namespace varomel
