#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace varomel {

// A hash of what a file sounds like: of every byte that decides the audio the converter
// decodes from it, and of none that a tagger rewrites (comments, pictures, the pages' layout).
// So a source whose tags alone changed keeps its fingerprint, and its MP3's audio stays
// right. None when the file cannot be read as audio.
std::optional<QByteArray> audioFingerprint(const QString& path);

} // namespace varomel
