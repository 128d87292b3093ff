/*
 * Runs the add-folder button as a coroutine. It asks for an extension and stores it, then asks for
 * a folder, starting from the remembered pick folder, and walks that folder's tree, queueing the
 * matching files. Every failed step is reported through one HandlerGuard under the handler's
 * source.
 */
#include "folders/AddFolder.h"

#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"
#include "errors/ErrorReport.h"
#include "folders/FolderWalk.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/FolderBrowser.h"
#include "queue/MainWindow.h"
#include "queue/PickFolder.h"

namespace varomel {

namespace {

WalkFailureSink reportTo(HandlerGuard& guard) {
    return [&guard](WalkStep step, const Failure& failure) {
        guard.report(step == WalkStep::CollectFolders ? AddFolderTreeReport::CollectFolders
                                                      : AddFolderTreeReport::ListFiles,
                     failure);
    };
}

} // namespace

QCoro::Task<> addFolderTree(MainWindow& window, AppEnvironment& env) {
    HandlerGuard guard(env.dialogs, AddFolderTreeReport::Source);
    const QString extension = env.dialogs.inputBox(QString::fromLatin1(kExtensionPrompt), QString(),
                                                   QString::fromLatin1(kDefaultExtension));
    // An empty answer ends the handler before anything is stored or asked.
    if (extension.isEmpty())
        co_return;
    // A failed store is reported, but the handler still goes on to ask for the folder.
    guard.passed(AddFolderTreeReport::StoreExtension,
                 writeSetting(env.settings, Settings::Extension, extension));
    const QString folder =
        browseForFolder(env.dialogs, QString::fromLatin1(kAddFolderPrompt), pickStartFolder(env));
    if (folder.isEmpty())
        co_return;
    rememberPickFolder(env, folder);
    window.setPointerCode(PointerCode::Busy);
    // The answer is used exactly as typed: "*" becomes "*.*", ".ogg" becomes "*..ogg".
    const bool finished =
        co_await queueFolderTree(folder, QStringLiteral("*.") + extension, window, reportTo(guard));
    // A walk stopped by closing the window leaves the window alone.
    if (finished)
        window.setPointerCode(PointerCode::Default);
}

} // namespace varomel
