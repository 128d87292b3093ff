#pragma once

#include "platform/Failure.h"
#include "sync/BatchOptions.h"
#include "sync/PlannedFile.h"

#include <optional>
#include <QString>

namespace varomel {

class NamePattern;

// How a planned input's MP3 is named before any clash is judged, and the paths planning
// compares.

// The pattern that names every MP3, when --name is given; with --keep-folders its path starts
// in the input's own folder.
std::optional<NamePattern> patternFor(const BatchOptions& options);

// The MP3's path for `input` found in `folder` below its folder argument: by the pattern, else
// in that folder with --keep-folders, else in the output folder itself.
Result<QString> nameFor(const std::optional<NamePattern>& pattern, const QString& input,
                        const QString& folder, const QString& outputFolder, bool keepFolders);

// Why an input cannot be read, naming it, when it is not there.
std::optional<QString> missingInput(const QString& input);

// "a/Title.mp3" as "a/Title (2).mp3".
QString numbered(const QString& relative, int number);

// The absolute, cleaned path: how the record names sources as given and how inputs are found
// in the output folder.
QString absoluteOf(const QString& path);
// The path with every link resolved, when it exists; otherwise as it is.
QString canonicalOf(const QString& path);
QString folderOf(const QString& path);
// The path below `root`, when `path` lies there.
std::optional<QString> relativeInside(const QString& root, const QString& path);

// Where a listed name was found: below the current folder, keeping its folder there with
// --keep-folders; a name outside it as if named directly.
QueuedPlace listedPlace(const QString& name, const QString& currentFolder);

// The relative folder of a walked file below the folder argument it was found in.
QString walkedFolder(const QString& row, const QString& root);

} // namespace varomel
