#pragma once

#include "platform/Failure.h"

#include <QString>

namespace varomel {

// Copies a file byte for byte, replacing the target. The failure names both files and the
// cause.
Result<> copyFile(const QString& from, const QString& to);

// Delivers a file atomically: it is written under a temporary name in the target's folder
// and renamed over the target only when complete, so a failed delivery leaves no truncated
// file and keeps an earlier file of that name. A read-only file of that name is refused.
Result<> deliverFile(const QString& from, const QString& to);

// True when both paths name one existing file (through links as well).
bool isSameFile(const QString& first, const QString& second);

} // namespace varomel
