#pragma once

#include <QString>

namespace varomel {

// The most a file system allows in one name: 255 bytes here, 255 UTF-16 units on FAT32 and
// exFAT. Counting UTF-8 bytes keeps within both.
inline constexpr qsizetype kNamePartBytes = 255;

// One folder or file name made from text nobody checked (a tag, a file name), so that any
// system and a FAT32 or exFAT stick take it: each of / \ : * ? " < > | and every control
// character becomes "_"; spaces at either end and dots at the end go (Windows drops them
// silently, so two names would become one); a device name such as CON, NUL, COM1 or LPT1,
// alone or before a ".", gets a "_" after it; the name is cut to `kNamePartBytes` minus the
// bytes of `suffix`, between two characters, and `suffix` follows. An empty result is "_".
QString safeNamePart(const QString& text, const QString& suffix = {});

} // namespace varomel
