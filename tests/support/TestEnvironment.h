#pragma once

#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"
#include "platform/desktop/DesktopOpener.h"
#include "ScriptedDialogs.h"

#include <QList>
#include <QTemporaryDir>
#include <QUrl>

namespace varomel::test {

// Records what the program asked the desktop to open, and opens nothing.
class RecordingOpener final : public DesktopOpener {
public:
    bool open(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// A program environment in a fresh temporary folder: an empty application folder, an empty
// settings store, desktop, home and music folders of its own, scripted dialogs, no pause and a
// home-page draw that never opens the page.
class TestEnvironment {
public:
    TestEnvironment();

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    // Creates a file (and its folders) under the temporary root with the given content.
    QString writeFile(const QString& relative, const QByteArray& content = {}) const;
    QString readSettingValue(const char* key, const QString& defaultValue = {}) const;

    QTemporaryDir m_root;
    QString appDir;
    QString desktopDir;
    QString homeDir; // not made, nor the music folder: a test that wants one makes it
    QString musicDir;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    SettingsStore settings;
    AppEnvironment env;
};

// Tests that need an unprivileged user (permission bits stop nothing for root) run a part of
// themselves again as user "nobody". True in that child.
bool isUnprivilegedChild();
// Runs the given test function of this test program as "nobody"; true when it passed.
bool runTestAsNobody(const QString& testFunction, const QStringList& extraEnvironment = {});
// Lets everybody into a temporary folder, so that the unprivileged child can reach it.
void openToEverybody(const QString& path);

} // namespace varomel::test
