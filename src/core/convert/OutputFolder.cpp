#include "convert/OutputFolder.h"

#include "base/AppEnvironment.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "platform/desktop/FolderBrowser.h"
#include "platform/files/PathSeparator.h"
#include "queue/MainWindow.h"

namespace varomel {

QString outputFolderUsed(const QString& text, const AppEnvironment& env) {
    const QString home = env.specialFolders(kHomeFolderId);
    return typedFolder(text, home, home);
}

Result<> loadOutputFolder(MainWindow& window, AppEnvironment& env) {
    QString raw;
    // The default is computed first, at every start, even when a folder is stored.
    const Result<QString> desktop = desktopFolder(raw, env.specialFolders);
    if (!desktop)
        return std::unexpected(desktop.error());
    window.setOutputFolderText(readSetting(env.settings, Settings::OutputFolder, *desktop));
    return {};
}

void storeOutputFolder(const QString& text, AppEnvironment& env) {
    // A store that cannot be written has already told the user once; typing goes on.
    (void)writeSetting(env.settings, Settings::OutputFolder, text);
}

void chooseOutputFolder(MainWindow& window, AppEnvironment& env) {
    const QString chosen = browseForFolder(env.dialogs, QString::fromLatin1(kOutputFolderPrompt),
                                           outputFolderUsed(window.outputFolderText(), env));
    if (chosen.isEmpty())
        return;
    window.setOutputFolderText(chosen.endsWith(kSeparator) ? chosen : chosen + kSeparator);
}

} // namespace varomel
