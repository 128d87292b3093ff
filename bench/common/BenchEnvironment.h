#pragma once

// The program's environment for a benchmark: the real dialogs and opener, a throw-away
// settings store with the splash screen switched off, and a home-page draw that never opens
// the browser.
#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"
#include "desktop/QtDesktopOpener.h"
#include "desktop/QtDialogs.h"

#include <QTemporaryDir>

struct BenchEnvironment {
    // An empty application folder of its own when none is given.
    explicit BenchEnvironment(const QString& appDir = {})
        : settings(folder.path()), env{.appDir = appDir.isEmpty() ? folder.path() : appDir,
                                       .dialogs = dialogs,
                                       .settings = settings,
                                       .opener = opener,
                                       .drawHomePageNumber = [] { return 1; }} {
        (void)varomel::writeSetting(settings, varomel::Settings::ShowAgain, QStringLiteral("1"));
    }

    QTemporaryDir folder;
    varomel::QtDialogs dialogs;
    varomel::QtDesktopOpener opener;
    varomel::SettingsStore settings;
    varomel::AppEnvironment env;
};
