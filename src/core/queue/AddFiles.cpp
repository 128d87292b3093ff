/*
 * Runs the Open dialog, remembers the folder of the pick, then passes the chosen paths through the
 * dialog's classic result text and back, adding each path to the queue in order.
 */
#include "queue/AddFiles.h"

#include "base/AppEnvironment.h"
#include "platform/desktop/Dialogs.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"
#include "queue/PickFolder.h"

#include <QDir>
#include <QFileInfo>

namespace varomel {

namespace {

// A selection in a root folder joins as "D:\\a.ogg" (or "//a.ogg"); one separator is enough.
QString repairRootJoin(QString path) {
    // Only a doubled separator right after a drive colon is collapsed; on "/" systems a leading
    // "//" loses one slash, while "///" is left alone.
    path.replace(QString(u':') + kSeparator + kSeparator, QString(u':') + kSeparator);
    if (kSeparator == u'/' && path.startsWith(u"//") && !path.startsWith(u"///"))
        path.remove(0, 1);
    return path;
}

} // namespace

QString toDialogResult(const QStringList& chosenPaths) {
    if (chosenPaths.isEmpty())
        return {};
    if (chosenPaths.size() == 1)
        return QDir::toNativeSeparators(chosenPaths.first());
    // The folder is that of the first path, and every name is made relative to it: "/m/a.ogg" and
    // "/m/b.ogg" give "/m", NUL, "a.ogg", NUL, "b.ogg".
    const QDir folder = QFileInfo(chosenPaths.first()).dir();
    QString result = QDir::toNativeSeparators(folder.path());
    for (const QString& path : chosenPaths)
        result += QChar(u'\0') + QDir::toNativeSeparators(folder.relativeFilePath(path));
    return result;
}

QStringList pathsFromDialogResult(const QString& result) {
    if (result.isEmpty())
        return {};
    const QStringList parts = result.split(QChar(u'\0'));
    // No NUL means the whole text is one file's full path.
    if (parts.size() == 1)
        return parts;
    QStringList paths;
    // Part 0 is the folder, so joining starts at part 1.
    for (qsizetype i = 1; i < parts.size(); ++i)
        paths << repairRootJoin(joinPath(parts.first(), parts[i]));
    return paths;
}

void addChosenFiles(AppEnvironment& env, FileQueue& queue) {
    const QStringList chosen =
        env.dialogs.openFileNames(QString::fromLatin1(kAddFilesTitle),
                                  QString::fromLatin1(kAddFilesFilter), pickStartFolder(env));
    // A cancelled dialog leaves the remembered folder as it was.
    if (!chosen.isEmpty())
        rememberPickFolder(env, QFileInfo(chosen.first()).absolutePath());
    for (const QString& path : pathsFromDialogResult(toDialogResult(chosen)))
        queue.addRow(path);
}

} // namespace varomel
