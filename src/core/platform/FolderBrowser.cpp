#include "platform/FolderBrowser.h"

#include "platform/Dialogs.h"

namespace varomel {

QString browseForFolder(Dialogs& dialogs, const QString& prompt) {
    const QString chosen = dialogs.existingFolder(prompt);
    // Like the classic buffer, the answer ends at its first NUL.
    const qsizetype nul = chosen.indexOf(QChar(u'\0'));
    return nul < 0 ? chosen : chosen.left(nul);
}

} // namespace varomel
