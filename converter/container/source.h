#pragma once

#include <cstdint>
#include <expected>
#include <istream>
#include <string>

namespace varomel::container {

enum class Container { Ogg, Flac };

// Where the audio of a file lies: the whole file for plain Ogg and FLAC, the data chunk of a
// RIFF/WAVE file that wraps an Ogg stream, what follows an ID3v2 tag placed before FLAC.
struct Source {
    Container container = Container::Ogg;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Decides by the bytes, never by the name. When the file holds nothing the converter can
// decode, the message says what the file is ("is an MP3 file, not an Ogg stream").
std::expected<Source, std::string> findAudio(std::istream& in);

} // namespace varomel::container
