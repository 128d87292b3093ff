/*
 * Queues each path, in the given order, through the window's queue, and then finishes.
 */
#include "queue/DropFiles.h"

#include "app/MainWindow.h"
#include "queue/FileQueue.h"

namespace varomel {

QCoro::Task<> DropFiles(QStringList paths, MainWindow& window, AppEnvironment&) {
    for (const QString& path : paths)
        window.queue().AddToList(path);
    co_return;
}

} // namespace varomel
