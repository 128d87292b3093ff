#pragma once

#include "platform/Failure.h"

#include <QString>

namespace varomel {

// Copies a file byte for byte, replacing the target. A source that cannot be read is named
// alone ("Cannot read ..."); any other failure names both files and the cause.
Result<> copyFile(const QString& from, const QString& to);

// Delivers a file atomically: it is written under a short temporary name in the target's
// folder and renamed over the target only when complete, so a failed delivery leaves no
// truncated file and keeps an earlier file of that name, and a name as long as the folder's
// file system allows is reached. A read-only file of that name is refused; a name with a
// character the file system refuses says which. A full device fails as
// FailureNumber::DiskFull. With FileSync::Later the file is not synced to its device here: the
// caller syncs the file system later (see OutputSync).
enum class FileSync { Now, Later };
Result<> deliverFile(const QString& from, const QString& to, FileSync sync = FileSync::Now);

// True when both paths name one existing file (through links as well).
bool isSameFile(const QString& first, const QString& second);

} // namespace varomel
