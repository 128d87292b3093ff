#pragma once

#include "platform/files/NativePath.h"

#include <optional>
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

// What keeps a path from being reached or made, in words that name the culprit: the first
// part of it, from the top, that is a link to nothing ("P is a link to T, which does not
// exist"), or before the path's last part, something other than a folder where a folder
// has to be ("P is a file, not a folder"). None when no part is either: the path is then
// merely missing, or the system's error number tells the cause.
std::optional<QString> obstacleOnTheWayTo(const QString& path);

// The system's text for an error number ("Permission denied", "Read-only file system").
QString systemErrorText(int error);

} // namespace varomel
