#pragma once

#include "library/TrackTags.h"

#include <optional>
#include <QString>

namespace varomel {

// What the headers of an audio file say about it.
struct TrackInfo {
    std::optional<double> seconds; // its length as the stream declares it
    TrackTags tags;                // only when asked for
};

// Reads the length and, with `withTags`, the comments of an Ogg Vorbis, Opus, FLAC or Speex
// file (its first audio stream) or a native FLAC file, from its first pages and its last
// 64 KiB only. Whatever cannot be read (another format, damaged headers) is left out: the
// converter itself judges the file.
TrackInfo readTrackInfo(const QString& path, bool withTags);

} // namespace varomel
