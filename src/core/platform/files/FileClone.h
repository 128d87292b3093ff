#pragma once

#include "platform/Failure.h"

#include <optional>
#include <QString>

namespace varomel {

// Copies a regular file as cheaply as the file systems allow, replacing the target: a clone
// that shares the source's blocks until either is written (Btrfs, XFS), else a copy inside
// the kernel, else through a buffer. As with a copy, a source that cannot be read is named
// alone, and any other failure names both files and the cause.
Result<> cloneFile(const QString& from, const QString& to);

// Copies the rest of open file `in` into `out` inside the kernel, without passing the bytes
// through this process (and without a clone, which would first write out a source that was
// just written). 0 or the error number; nothing when the kernel cannot copy between these two
// files, which then go on from where they are.
std::optional<int> copyInsideKernel(int in, int out);

// Copies what is left of `in` from its offset to `out` at its offset, the cheapest way the file
// systems allow (a clone sharing blocks, a copy in the kernel, else through a buffer). 0 or
// the error number.
int copyContents(int in, int out);

// Creates an empty file, or empties the one there is.
Result<> createEmptyFile(const QString& path);

// Makes `path` (which must not exist) a second name of the empty file `kept`, made when
// missing: a file system with many files made and removed in a short time is slow to find
// room for a new one, and a name costs it none. Where names cannot be linked (or `kept` is
// no longer empty), creates an empty file instead.
Result<> linkEmptyFile(const QString& kept, const QString& path);

} // namespace varomel
