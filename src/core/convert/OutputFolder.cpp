#include "app/OutputFolder.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "platform/PathSeparator.h"
#include "util/FolderBrowser.h"
#include "util/PathHelpers.h"

namespace varomel {

Result<> loadOutputFolder(MainWindow& window, AppEnvironment& env) {
    QString raw;
    // The default is computed first, at every start, even when a folder is stored.
    const Result<QString> desktop = GetDesktopFolder(raw, env.specialFolders);
    if (!desktop)
        return std::unexpected(desktop.error());
    window.setOutputFolderText(
        readSetting(env.settings, QString::fromLatin1(SettingKey::OutputFolder), *desktop));
    return {};
}

void Text1_Change(const QString& text, AppEnvironment& env) {
    // A store that cannot be written has already told the user once; typing goes on.
    (void)writeSetting(env.settings, QString::fromLatin1(SettingKey::OutputFolder), text);
}

void PushButton4_Click(MainWindow& window, AppEnvironment& env) {
    const QString chosen = BrowseForFolder(env.dialogs, QString::fromLatin1(kOutputFolderPrompt));
    if (chosen.isEmpty())
        return;
    window.setOutputFolderText(chosen.endsWith(kSeparator) ? chosen : chosen + kSeparator);
}

} // namespace varomel
