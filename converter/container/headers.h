#pragma once

#include "streamkind.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace varomel::container {

// The headers of the audio stream the converter decodes from a file: for an Ogg file the
// header packets of the first audio stream of its first link; for native FLAC the "fLaC"
// marker followed by the metadata blocks, each with its 4-byte block header, as Ogg FLAC
// carries them in its packets after the first.
struct AudioHeaders {
    Codec codec = Codec::Vorbis;
    std::vector<std::string> packets;
};

std::expected<AudioHeaders, std::string> readAudioHeaders(const std::filesystem::path& file);

} // namespace varomel::container
