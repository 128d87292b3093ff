#include "convert/OutputFolderReady.h"

#include "platform/FileKind.h"
#include "platform/PathSeparator.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <QFileInfo>
#include <system_error>

namespace varomel {

namespace {

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure notReady(const QString& folder, const QString& cause) {
    return {FailureNumber::PathFileAccess,
            {},
            u"Cannot save the MP3 files in " + folder + u": " + cause +
                u". Choose another folder in \"Save Results To This Folder\"."};
}

// An empty text would put the MP3 files in the root folder.
Failure noOutputFolder() {
    return {FailureNumber::PathFileAccess,
            {},
            QStringLiteral("Cannot save the MP3 files: no output folder is given. Choose a "
                           "folder in \"Save Results To This Folder\".")};
}

// The folder as deliveries will use it: the text joined with a file name, minus the name.
QString folderNamedBy(const QString& outputFolderText) {
    return QFileInfo(joinPath(outputFolderText, QStringLiteral("x"))).absolutePath();
}

} // namespace

Result<> makeOutputFolderReady(const QString& outputFolderText) {
    if (outputFolderText.isEmpty())
        return std::unexpected(noOutputFolder());
    const QString folder = folderNamedBy(outputFolderText);
    std::error_code error;
    std::filesystem::create_directories(nativePath(folder), error);
    if (error)
        return std::unexpected(notReady(folder, systemText(error.value())));
    if (fileKind(folder) != FileKind::Folder)
        return std::unexpected(notReady(folder, systemText(ENOTDIR)));
    if (const int cause = fileCreationError(folder); cause != 0)
        return std::unexpected(notReady(folder, systemText(cause)));
    return {};
}

} // namespace varomel
