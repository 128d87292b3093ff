#pragma once

#include "platform/Failure.h"

#include <QString>

namespace varomel {

// Copies a regular file as cheaply as the file systems allow, replacing the target: a clone
// that shares the source's blocks until either is written (Btrfs, XFS), else a copy inside
// the kernel, else through a buffer. As with a copy, a source that cannot be read is named
// alone, and any other failure names both files and the cause.
Result<> cloneFile(const QString& from, const QString& to);

// Creates an empty file, or empties the one there is.
Result<> createEmptyFile(const QString& path);

// Makes `path` (which must not exist) a second name of the empty file `kept`, made when
// missing: a file system with many files made and removed in a short time is slow to find
// room for a new one, and a name costs it none. Where names cannot be linked (or `kept` is
// no longer empty), creates an empty file instead.
Result<> linkEmptyFile(const QString& kept, const QString& path);

} // namespace varomel
