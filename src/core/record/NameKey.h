#pragma once

#include <QString>

namespace varomel {

// How the output folder's file system compares names: asked of the file system once per run,
// never guessed from its type while it can be asked.
struct NameComparison {
    bool foldsCase = false;  // "Intro.mp3" and "intro.mp3" are one name (FAT, exFAT)
    bool normalizes = false; // a composed and a decomposed "é" are one name
    friend bool operator==(const NameComparison&, const NameComparison&) = default;
};

// Asks the output folder, or the nearest folder above it that exists (the output folder is
// made below it, mostly on the same file system), by making a probe file and looking for it
// under another spelling. Where nothing can be made, the file system's type decides: FAT,
// exFAT, NTFS and FUSE file systems are taken as case-blind.
NameComparison probeNameComparison(const QString& outputFolder);

// The answer without a probe file, for a look that may write nothing: by the file system's
// type alone.
NameComparison nameComparisonByType(const QString& outputFolder);

// The key of a path below the output folder, made the way its file system compares names:
// two paths with one key are one file there. Folder parts count as much as the file name.
QString nameKey(const QString& relativePath, NameComparison comparison);

} // namespace varomel
