#pragma once

#include "platform/Failure.h"

#include <functional>
#include <QString>

namespace varomel {

// The special folders the program asks for, by the numbers the system gives them: the
// desktop (the output folder's default), the music folder and the home folder (where the add
// dialogs open before the first pick).
inline constexpr int kDesktopFolderId = 0;
inline constexpr int kMusicFolderId = 13;
inline constexpr int kHomeFolderId = 40;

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

// The folder a folder typed by a person names. "~" and "~/..." are the home folder, as the
// desktop's file dialogs take them; any other relative folder is taken against
// `relativeTo`, so that where files go never depends on the folder the program was started
// in. An absolute folder and the empty text are returned as they are.
QString typedFolder(const QString& text, const QString& home, const QString& relativeTo);

bool fileExists(const QString& path);

// Everything before the last "." of the whole path; fails when the path holds no ".".
Result<QString> stripExtension(const QString& path);

// Everything after the last separator; the whole text when there is none.
QString fileNameOf(const QString& path);

// Deletes a file and ignores every failure.
void deleteQuietly(const QString& path);

} // namespace varomel
