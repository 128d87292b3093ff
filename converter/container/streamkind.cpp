/*
 * Tells what a logical Ogg stream carries by matching its first packet against a fixed table of
 * signatures by prefix. The first entry that matches wins, and only the four codecs of Codec come
 * back as decodable audio. Other known payloads come back with a description only, so messages can
 * name them. printable renders the first bytes of anything unknown.
 */
#include "streamkind.h"

#include <array>

namespace varomel::container {
namespace {

using namespace std::string_view_literals;

struct KnownStream {
    std::string_view signature; // how the stream's first packet begins
    std::string_view description;
    std::optional<Codec> audio;
};

// Other Ogg payloads are listed so that a message can say what the file really holds.
constexpr std::array knownStreams{
    KnownStream{"\x01vorbis"sv, "Vorbis audio", Codec::Vorbis},
    KnownStream{"OpusHead"sv, "Opus audio", Codec::Opus},
    KnownStream{"\177FLAC"sv, "FLAC audio", Codec::Flac}, // octal: \x7F would swallow the F
    KnownStream{"Speex   "sv, "Speex audio", Codec::Speex},
    KnownStream{"fLaC"sv, "FLAC audio in the obsolete pre-1.1.1 Ogg mapping", std::nullopt},
    KnownStream{"CELT    "sv, "CELT audio", std::nullopt},
    KnownStream{"PCM     "sv, "uncompressed Ogg PCM audio", std::nullopt},
    KnownStream{"\x80theora"sv, "Theora video", std::nullopt},
    KnownStream{"\200daala"sv, "Daala video", std::nullopt},
    KnownStream{"OVP80"sv, "VP8 video", std::nullopt},
    KnownStream{"BBCD\0"sv, "Dirac video", std::nullopt},
    KnownStream{"\x80kate\0\0\0"sv, "Kate subtitles", std::nullopt},
    KnownStream{"fishead\0"sv, "an Ogg Skeleton index", std::nullopt},
};

} // namespace

const char* codecName(Codec codec) {
    switch (codec) {
    case Codec::Vorbis:
        return "Vorbis";
    case Codec::Opus:
        return "Opus";
    case Codec::Flac:
        return "FLAC";
    case Codec::Speex:
        return "Speex";
    }
    // Reached only for a value outside the enum's four names.
    return "unknown";
}

// Every signature is non-empty, so an empty packet matches none and gets the unknown-codec
// description.
StreamKind identifyStream(std::string_view firstPacket) {
    for (const KnownStream& known : knownStreams) {
        if (firstPacket.starts_with(known.signature))
            return {std::string(known.description), known.audio};
    }
    return {"a stream of an unknown codec (its first packet begins \"" + printable(firstPacket) +
                "\")",
            std::nullopt};
}

// A backslash is escaped too, so a literal "\x01" in the data cannot pass for the escaped byte
// 0x01. At most 8 bytes are shown.
std::string printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes.substr(0, 8)) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            text += c;
        } else {
            constexpr std::string_view hex = "0123456789ABCDEF";
            text += "\\x";
            text += hex[b >> 4];
            text += hex[b & 0xF];
        }
    }
    return text;
}

} // namespace varomel::container
