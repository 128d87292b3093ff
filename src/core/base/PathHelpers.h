#pragma once

#include "platform/Failure.h"

#include <functional>
#include <QString>

namespace varomel {

// The special-folder number of the desktop, the only one the program asks for.
inline constexpr int kDesktopFolderId = 0;

// Where the desktop lies; replaceable so that tests never depend on the real one.
using SpecialFolderResolver = std::function<QString(int folderId)>;
SpecialFolderResolver systemSpecialFolders();

// The special folder's path as a 512-character buffer: the path, one NUL, then spaces; the
// empty text when the folder cannot be resolved.
QString specialFolderBuffer(int folderId,
                            const SpecialFolderResolver& resolve = systemSpecialFolders());

// The desktop folder followed by one separator; `raw` receives the buffer it was cut from.
Result<QString> desktopFolder(QString& raw,
                              const SpecialFolderResolver& resolve = systemSpecialFolders());

bool fileExists(const QString& path);

// Everything before the last "." of the whole path; fails when the path holds no ".".
Result<QString> stripExtension(const QString& path);

// Everything after the last separator; the whole text when there is none.
QString fileNameOf(const QString& path);

// Deletes a file and ignores every failure.
void deleteQuietly(const QString& path);

} // namespace varomel
