#include "queue/PickFolder.h"

#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"

#include <QFileInfo>

namespace varomel {

namespace {

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QString pickStartFolder(const AppEnvironment& env) {
    for (const QString& folder :
         {readSetting(env.settings, Settings::PickFolder), env.specialFolders(kMusicFolderId)})
        if (isFolder(folder))
            return folder;
    return env.specialFolders(kHomeFolderId);
}

void rememberPickFolder(AppEnvironment& env, const QString& folder) {
    // A store that cannot be written has already told the user once; the dialogs then open
    // where they did before.
    (void)writeSetting(env.settings, Settings::PickFolder, folder);
}

} // namespace varomel
