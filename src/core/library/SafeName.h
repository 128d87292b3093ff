#pragma once

#include <QString>
#include <QStringList>

namespace varomel {

// The most a file system allows in one name: 255 bytes here, 255 UTF-16 units on FAT32 and
// exFAT. Counting UTF-8 bytes keeps within both.
inline constexpr qsizetype kNamePartBytes = 255;

// One folder or file name made from text nobody checked (a tag, a file name), so that any
// system and a FAT32 or exFAT stick take it: each of / \ : * ? " < > | and every control
// character becomes "_"; a byte of a file name that is not UTF-8 is read as Latin-1 (old
// collections hold such names, and a stick takes Unicode names only); spaces at either end
// and dots at the end go (Windows drops them silently, so two names would become one); a
// leading dot becomes "_" (the name would be hidden, and players pass hidden files over); a
// device name such as CON, NUL, COM1 or LPT1, alone or before a ".", gets a "_" after it;
// the name is cut to `kNamePartBytes` minus the bytes of `suffix`, between two characters,
// and `suffix` follows. An empty result is "_".
QString safeNamePart(const QString& text, const QString& suffix = {});

// Names below a folder, each made safe by safeNamePart and joined by "/"; empty names are
// left out, and the last one gets `suffix` (with no names at all: "_" and the suffix).
QString safeRelativePath(QStringList names, const QString& suffix);

// Where --keep-folders puts the MP3 of a file below the output folder: `folder` (the file's
// folders below the folder it was found in, separated by "/", or "") and the file's name
// without its last extension, every part made safe, ending in ".mp3".
QString keptMp3Path(const QString& folder, const QString& fileName);

} // namespace varomel
