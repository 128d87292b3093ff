#pragma once

#include "platform/NativePath.h"

#include <QString>
#include <system_error>

namespace varomel {

// What lies at a path, following links.
enum class FileKind {
    Missing, // nothing, a broken link, or a path that cannot be looked at (see FileProbe::error)
    Folder,
    RegularFile,
    Special, // a device, socket or pipe: reading it may block or never end
};

struct FileProbe {
    FileKind kind = FileKind::Missing;
    std::error_code error; // why a Missing path could not be looked at, if it could not
    bool runnable = false; // a regular file with any of its run bits set
};

// The program's one way to ask what a path is.
FileProbe probeFile(const QString& path);

inline FileKind fileKind(const QString& path) {
    return probeFile(path).kind;
}

// 0 when this user can create a file in the folder, otherwise the system's error number.
// Trying it is the only sure test: permission bits tell nothing about root, access lists or
// read-only mounts.
int fileCreationError(const QString& folder);

// Makes the folder and the folders leading to it where missing; 0 or the system's error.
int makeFolderPath(const QString& folder);

} // namespace varomel
