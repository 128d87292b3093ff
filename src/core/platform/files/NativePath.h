#pragma once

#include <filesystem>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace varomel {

// File names are bytes to the system and usually, but not always, UTF-8 (old collections
// hold Latin-1 names such as "caf\xE9.ogg"). Paths stay QString inside the program; a byte
// that is not part of valid UTF-8 travels as one of the code points U+DC80..U+DCFF (a lone
// low surrogate, which valid UTF-8 can never produce), so that every name comes back to the
// system as exactly the bytes it was read as. Qt's QFile::encodeName/decodeName and every
// QFile, QDir or QFileInfo built from such a path lose those bytes: where a path may hold
// them, reach the system through these functions.

// The path as the system read it: valid UTF-8 decoded, every other byte kept as U+DC80 + byte.
QString fromNativeBytes(QByteArrayView bytes);

// The system's bytes for a path: the inverse of fromNativeBytes. A lone surrogate that does
// not stand for a byte (it cannot come from the system) is written as U+FFFD.
QByteArray nativeBytes(const QString& path);

// The path as the system's file functions take it, whatever characters it holds.
std::filesystem::path nativePath(const QString& path);

// A path read back from std::filesystem, as fromNativeBytes reads it.
QString fromNativePath(const std::filesystem::path& path);

// The path for people to read: each kept byte is shown as \xHH (for example "caf\xE9.ogg"),
// everything else as it is.
QString displayPath(const QString& path);

// The program's command line as the system passed it, read as fromNativeBytes reads names.
QStringList nativeArguments(int argc, const char* const* argv);

// Whether the path holds a byte that is not valid UTF-8.
bool holdsRawBytes(const QString& path);

} // namespace varomel
