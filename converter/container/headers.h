#pragma once

#include "source.h"
#include "streamkind.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <istream>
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
    std::uint32_t serial = 0; // in an Ogg file: the audio stream's serial number
    Source source{};          // where the audio lies in the file
};

std::expected<AudioHeaders, std::string> readAudioHeaders(const std::filesystem::path& file);
// The same from an open file, which stays open for more reading (its length, for one).
std::expected<AudioHeaders, std::string> readAudioHeaders(std::istream& in);

} // namespace varomel::container
