#pragma once

#include "base/PathHelpers.h"

#include <chrono>
#include <functional>
#include <QString>

namespace varomel {

class Dialogs;
class DesktopOpener;
class SettingsStore;

// The user's data folder for Varomel (under ~/.local/share).
QString defaultUserDataFolder();

// What the program's handlers reach outside the window: the application folder, the boxes a
// person answers, the settings store, the desktop's opener and the clock-like values. The
// program fills it with the real things; tests with temporary folders and scripted dialogs.
struct AppEnvironment {
    QString appDir; // the folder that holds the executable, without a trailing separator
    Dialogs& dialogs;
    SettingsStore& settings;
    DesktopOpener& opener;
    SpecialFolderResolver specialFolders = systemSpecialFolders();
    // Where a run keeps its scratch files when the application folder cannot be written.
    QString userDataFolder = defaultUserDataFolder();
    std::function<int()> drawHomePageNumber; // 1 to 100
    std::chrono::milliseconds pauseBeforeFile{3000};
    std::chrono::milliseconds splashDuration{4000};

    // A file or folder beside the program, named without a leading separator.
    QString besideProgram(const QString& name) const;
};

} // namespace varomel
