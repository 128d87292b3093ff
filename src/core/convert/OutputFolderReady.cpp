#include "convert/OutputFolderReady.h"

#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <QDir>
#include <QFileInfo>
#include <system_error>

namespace varomel {

namespace {

namespace fs = std::filesystem;

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure notReady(const QString& folder, const QString& cause) {
    return {FailureNumber::PathFileAccess,
            {},
            u"Cannot save the MP3 files in " + folder + u": " + cause + u'.'};
}

// An empty text would put the MP3 files in the root folder.
Failure noOutputFolder() {
    return {FailureNumber::PathFileAccess,
            {},
            QStringLiteral("Cannot save the MP3 files: no output folder is given.")};
}

// The folder as deliveries will use it: the text joined with a file name, minus the name.
QString folderNamedBy(const QString& outputFolderText) {
    return QFileInfo(joinPath(outputFolderText, QStringLiteral("x"))).absolutePath();
}

// A link on the way to the folder that points at nothing: the system then only says that
// something exists where the folder would be made.
std::optional<QString> brokenLinkOnTheWay(const QString& folder) {
    QString path;
    for (const QString& part : folder.split(kSeparator, Qt::SkipEmptyParts)) {
        path += kSeparator + part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(nativePath(path), error)) &&
            fileKind(path) == FileKind::Missing) {
            const fs::path target = fs::read_symlink(nativePath(path), error);
            return path + u" is a link to " + fromNativePath(target) + u", which does not exist";
        }
    }
    return std::nullopt;
}

} // namespace

Result<> makeOutputFolderReady(const QString& outputFolderText) {
    if (outputFolderText.isEmpty())
        return std::unexpected(noOutputFolder());
    const QString folder = folderNamedBy(outputFolderText);
    if (const std::optional<QString> broken = brokenLinkOnTheWay(folder))
        return std::unexpected(notReady(folder, *broken));
    std::error_code error;
    fs::create_directories(nativePath(folder), error);
    if (error)
        return std::unexpected(notReady(folder, systemText(error.value())));
    if (fileKind(folder) != FileKind::Folder)
        return std::unexpected(notReady(folder, systemText(ENOTDIR)));
    if (const int cause = fileCreationError(folder); cause != 0)
        return std::unexpected(notReady(folder, systemText(cause)));
    return {};
}

} // namespace varomel
