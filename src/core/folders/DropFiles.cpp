#include "folders/DropFiles.h"

#include "base/AppEnvironment.h"
#include "folders/FolderWalk.h"
#include "platform/desktop/Dialogs.h"
#include "platform/files/FileKind.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"
#include "queue/MainWindow.h"

namespace varomel {

namespace {

// A drag source may name a folder with a trailing separator; the shell's file list never
// does (except for a root), and the walk adds its own.
QString withoutTrailingSeparator(QString folder) {
    while (folder.size() > 1 && folder.endsWith(kSeparator))
        folder.chop(1);
    return folder;
}

// A drop has no handler report of its own: a folder that cannot be read is named in a
// warning, and the drop goes on with the rest.
WalkFailureSink warnWith(Dialogs& dialogs) {
    return [&dialogs](WalkStep, const Failure& failure) {
        dialogs.messageBox(failure.description, QString(), BoxStyle::OkWarning);
    };
}

} // namespace

QCoro::Task<> queueDroppedItems(QStringList paths, MainWindow& window, AppEnvironment& env) {
    for (const QString& item : paths) {
        if (fileKind(item) != FileKind::Folder) {
            window.queue().addRow(item);
            continue;
        }
        if (!co_await queueFolderTree(withoutTrailingSeparator(item), QStringLiteral("*.*"), window,
                                      warnWith(env.dialogs)))
            co_return;
    }
}

} // namespace varomel
