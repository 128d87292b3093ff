#pragma once

#include <QString>

namespace varomel {

// How the output folder's file system compares names: asked of the file system once per run
// (OutputDirectory), never guessed from its type while it can be asked.
struct NameComparison {
    bool foldsCase = false;  // "Intro.mp3" and "intro.mp3" are one name (FAT, exFAT)
    bool normalizes = false; // a composed and a decomposed "é" are one name
    friend bool operator==(const NameComparison&, const NameComparison&) = default;
};

// The key of a path below the output folder, made the way its file system compares names:
// two paths with one key are one file there. Folder parts count as much as the file name.
QString nameKey(const QString& relativePath, NameComparison comparison);

} // namespace varomel
