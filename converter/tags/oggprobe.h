#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace varomel::tags {

// The audio codecs that the converter can decode from an Ogg file.
enum class OggAudio { Vorbis, Opus, Flac };

// The short name the converter script switches on: "vorbis", "opus" or "flac".
const char* codecName(OggAudio codec);

// Tells which codec an Ogg file carries, from the first packet of its first page, the way
// the decoders themselves recognise their streams. Files named .ogg or .oga often hold Opus
// or FLAC. Anything that cannot be converted yields a message naming what the file holds.
std::expected<OggAudio, std::string> probeOggAudio(const std::filesystem::path& file);

} // namespace varomel::tags
