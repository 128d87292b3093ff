/*
 * Answers what lies at a path through std::filesystem, always passing paths through nativePath so
 * that bytes which are not UTF-8 survive the trip. probeFile follows links and maps the file type
 * to FileKind. obstacleOnTheWayTo walks the path's parts from the top, comparing the link itself
 * with where it leads. fileCreationError tests writability by actually creating and removing a
 * file.
 */
#include "platform/files/FileKind.h"

#include "platform/files/PathSeparator.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace varomel {

namespace fs = std::filesystem;

namespace {

// A symlink type cannot reach this switch because probeFile uses fs::status, which follows links.
// Block and character devices, pipes, sockets and unknown types all become Special.
FileKind kindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory:
        return FileKind::Folder;
    case fs::file_type::regular:
        return FileKind::RegularFile;
    case fs::file_type::none:
    case fs::file_type::not_found:
        return FileKind::Missing;
    default:
        return FileKind::Special;
    }
}

bool hasAnyRunBit(fs::perms permissions) {
    return (permissions & (fs::perms::owner_exec | fs::perms::group_exec |
                           fs::perms::others_exec)) != fs::perms::none;
}

} // namespace

FileProbe probeFile(const QString& path) {
    FileProbe probe;
    // On an error the probe keeps its defaults, Missing and not runnable, and carries the error
    // for callers to tell apart.
    const fs::file_status status = fs::status(nativePath(path), probe.error);
    if (probe.error)
        return probe;
    probe.kind = kindOf(status.type());
    // Any one of the owner, group or others execute bits makes a regular file runnable. Folders
    // never count, whatever their bits say.
    probe.runnable = probe.kind == FileKind::RegularFile && hasAnyRunBit(status.permissions());
    return probe;
}

int makeFolderPath(const QString& folder) {
    std::error_code error;
    fs::create_directories(nativePath(folder), error);
    return error.value();
}

std::optional<QString> obstacleOnTheWayTo(const QString& path) {
    // Skipping empty parts folds doubled and trailing separators. A leading separator is kept
    // through reached, so "/a//b/" is tried as "/a" and then "/a/b".
    const QStringList parts = path.split(kSeparator, Qt::SkipEmptyParts);
    QString reached = path.startsWith(kSeparator) ? QString(kSeparator) : QString();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        reached += (i > 0 ? QString(kSeparator) : QString()) + parts[i];
        std::error_code error;
        // symlink_status does not follow the last link, so a broken link still exists here while
        // fileKind, which follows it, reports Missing.
        const fs::file_status itself = fs::symlink_status(nativePath(reached), error);
        if (error || !fs::exists(itself))
            return std::nullopt; // the rest is missing, not blocked
        const FileKind kind = fileKind(reached);
        if (fs::is_symlink(itself) && kind == FileKind::Missing)
            return reached + u" is a link to " +
                   fromNativePath(fs::read_symlink(nativePath(reached), error)) +
                   u", which does not exist";
        // Only parts before the last must be folders; the last part may be anything.
        if (i + 1 < parts.size() && kind != FileKind::Folder)
            return reached + (kind == FileKind::RegularFile ? u" is a file, not a folder"
                                                            : u" is not a folder");
    }
    return std::nullopt;
}

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

int fileCreationError(const QString& folder) {
    // mkstemp rewrites the trailing XXXXXX in place, so it needs this writable copy of the bytes.
    // The same buffer then names the file to remove.
    QByteArray probe = nativeBytes(joinPath(folder, QStringLiteral(".varomel-XXXXXX")));
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0)
        return errno;
    ::close(descriptor);
    ::unlink(probe.constData());
    return 0;
}

} // namespace varomel
