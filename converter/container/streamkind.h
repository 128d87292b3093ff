#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varomel::container {

// The audio codecs the converter decodes.
enum class Codec { Vorbis, Opus, Flac, Speex };

// The short name used in messages: "Vorbis", "Opus", "FLAC" or "Speex".
const char* codecName(Codec codec);

// What a logical Ogg stream carries, told from its first packet the way decoders recognise
// their streams.
struct StreamKind {
    std::string description;    // "Vorbis audio", "Theora video", ...
    std::optional<Codec> audio; // set when the converter can decode it
};

StreamKind identifyStream(std::string_view firstPacket);

// Shows the start of unknown bytes as printable ASCII, other bytes as \xNN.
std::string printable(std::string_view bytes);

} // namespace varomel::container
