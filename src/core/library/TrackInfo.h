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

// Reads the length and, with `withTags`, the comments of whatever the converter decodes (the
// first audio stream of an Ogg Vorbis, Opus, FLAC or Speex file, Ogg in RIFF/WAVE, native
// FLAC) through the converter's own container reader, from its header pages and its last
// pages only. Whatever cannot be read (another format, damaged headers) is left out: the
// converter itself judges the file.
TrackInfo readTrackInfo(const QString& path, bool withTags);

} // namespace varomel
