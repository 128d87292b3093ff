#include "platform/FileKind.h"

#include "platform/PathSeparator.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace varomel {

namespace fs = std::filesystem;

namespace {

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
    const fs::file_status status = fs::status(nativePath(path), probe.error);
    if (probe.error)
        return probe;
    probe.kind = kindOf(status.type());
    probe.runnable = probe.kind == FileKind::RegularFile && hasAnyRunBit(status.permissions());
    return probe;
}

int makeFolderPath(const QString& folder) {
    std::error_code error;
    fs::create_directories(nativePath(folder), error);
    return error.value();
}

int fileCreationError(const QString& folder) {
    QByteArray probe = nativeBytes(joinPath(folder, QStringLiteral(".varomel-XXXXXX")));
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0)
        return errno;
    ::close(descriptor);
    ::unlink(probe.constData());
    return 0;
}

} // namespace varomel
