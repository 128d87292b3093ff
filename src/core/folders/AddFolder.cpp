#include "folders/AddFolder.h"

#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"
#include "errors/ErrorReport.h"
#include "folders/FolderWalk.h"
#include "platform/Dialogs.h"
#include "platform/FolderBrowser.h"
#include "queue/MainWindow.h"

namespace varomel {

namespace {

// The handler's line numbers for the two parts of the walk.
constexpr qint32 kCollectLine = 118;
constexpr qint32 kListLine = 124;

WalkFailureSink reportTo(HandlerGuard& guard) {
    return [&guard](WalkStep step, const Failure& failure) {
        guard.report(step == WalkStep::CollectFolders ? kCollectLine : kListLine, failure);
    };
}

} // namespace

QCoro::Task<> PushButton3_Click(MainWindow& window, AppEnvironment& env) {
    HandlerGuard guard(env.dialogs, HandlerSource::PushButton3);
    const QString extension = env.dialogs.inputBox(QString::fromLatin1(kExtensionPrompt), QString(),
                                                   QString::fromLatin1(kDefaultExtension));
    if (extension.isEmpty())
        co_return;
    guard.passed(104,
                 writeSetting(env.settings, QString::fromLatin1(SettingKey::Extension), extension));
    const QString folder = BrowseForFolder(env.dialogs, QString::fromLatin1(kAddFolderPrompt));
    if (folder.isEmpty())
        co_return;
    window.setPointerCode(PointerCode::Busy);
    // The answer is used exactly as typed: "*" becomes "*.*", ".ogg" becomes "*..ogg".
    const bool finished =
        co_await queueFolderTree(folder, QStringLiteral("*.") + extension, window, reportTo(guard));
    // A walk stopped by closing the window leaves the window alone.
    if (finished)
        window.setPointerCode(PointerCode::Default);
}

} // namespace varomel
