#pragma once

#include <cstdint>
#include <expected>
#include <istream>
#include <string>
#include <string_view>

namespace varomel::container {

enum class Container { Ogg, Flac };

// Where the audio of a file lies: the whole file for plain Ogg and FLAC, the data chunk of a
// RIFF/WAVE file that wraps an Ogg stream, what follows an ID3v2 tag placed before FLAC.
struct Source {
    Container container = Container::Ogg;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// What the first bytes of a file begin, by their signature alone: an Ogg page, native FLAC,
// RIFF/WAVE (at least 12 bytes), an ID3v2 tag (at least 10 bytes), or none of these.
enum class Signature { None, Ogg, Flac, RiffWave, Id3v2 };
Signature signatureOf(std::string_view head);
// The bytes an ID3v2 tag that begins `head` (at least 10 bytes) takes: header, body, footer.
std::uint64_t id3v2Size(std::string_view head);

// Decides by the bytes, never by the name. When the file holds nothing the converter can
// decode, the message says what the file is ("is an MP3 file, not an Ogg stream").
std::expected<Source, std::string> findAudio(std::istream& in);

} // namespace varomel::container
