#include "platform/desktop/FolderBrowser.h"

#include "platform/desktop/Dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace varomel {

QString nearestExistingFolder(const QString& path) {
    if (path.isEmpty() || QDir::isRelativePath(path))
        return {};
    QString folder = QDir::cleanPath(path);
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return {};
        folder = parent;
    }
    return folder;
}

QString browseForFolder(Dialogs& dialogs, const QString& prompt, const QString& startPath) {
    const QString chosen = dialogs.existingFolder(prompt, nearestExistingFolder(startPath));
    // Like the classic buffer, the answer ends at its first NUL.
    const qsizetype nul = chosen.indexOf(QChar(u'\0'));
    return nul < 0 ? chosen : chosen.left(nul);
}

} // namespace varomel
