#include "oggprobe.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

namespace varomel::tags {
namespace {

using namespace std::string_view_literals;

struct KnownStream {
    std::string_view signature; // how the stream's first packet begins
    std::string_view description;
    std::optional<OggAudio> audio; // set when the converter can decode it
};

// Other Ogg payloads are listed so that the message can say what the file really holds.
constexpr std::array knownStreams{
    KnownStream{"\x01vorbis"sv, "Vorbis audio", OggAudio::Vorbis},
    KnownStream{"OpusHead"sv, "Opus audio", OggAudio::Opus},
    KnownStream{"\177FLAC"sv, "FLAC audio", OggAudio::Flac}, // octal: \x7F would swallow the F
    KnownStream{"fLaC"sv, "FLAC audio in the obsolete pre-1.1.1 Ogg mapping", std::nullopt},
    KnownStream{"Speex   "sv, "Speex audio", std::nullopt},
    KnownStream{"CELT    "sv, "CELT audio", std::nullopt},
    KnownStream{"PCM     "sv, "uncompressed Ogg PCM audio", std::nullopt},
    KnownStream{"\x80theora"sv, "Theora video", std::nullopt},
    KnownStream{"\200daala"sv, "Daala video", std::nullopt},
    KnownStream{"OVP80"sv, "VP8 video", std::nullopt},
    KnownStream{"BBCD\0"sv, "Dirac video", std::nullopt},
    KnownStream{"\x80kate\0\0\0"sv, "Kate subtitles", std::nullopt},
    KnownStream{"fishead\0"sv, "an Ogg Skeleton index (multiplexed streams)", std::nullopt},
};

constexpr std::size_t pageHeaderSize = 27;
constexpr std::size_t maxPageSize = pageHeaderSize + 255 + 255 * 255;
constexpr std::size_t packetBytesNeeded = 32; // every signature, and the channel counts below

// Shows the start of an unknown packet as printable ASCII, other bytes as \xNN.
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

std::expected<OggAudio, std::string> identify(std::string_view packetStart) {
    for (const KnownStream& known : knownStreams) {
        if (!packetStart.starts_with(known.signature))
            continue;
        if (known.audio)
            return *known.audio;
        return std::unexpected("holds " + std::string(known.description) +
                               ", which cannot be converted (only Vorbis, Opus and FLAC can)");
    }
    return std::unexpected("is an Ogg stream of an unknown codec (its first packet begins \"" +
                           printable(packetStart) + "\")");
}

// The channel count from a stream's identification header; 0 when the header is too short.
unsigned int channelCount(OggAudio codec, std::string_view packet) {
    constexpr std::size_t vorbisChannels = 11; // after "\x01vorbis" and a 32-bit version
    constexpr std::size_t opusChannels = 9;    // after "OpusHead" and an 8-bit version
    constexpr std::size_t flacChannels = 29;   // 3 bits within FLAC's STREAMINFO block
    const auto byteAt = [&](std::size_t i) {
        return i < packet.size() ? static_cast<unsigned char>(packet[i]) : 0u;
    };
    switch (codec) {
    case OggAudio::Vorbis:
        return byteAt(vorbisChannels);
    case OggAudio::Opus:
        return byteAt(opusChannels);
    case OggAudio::Flac:
        return packet.size() > flacChannels ? ((byteAt(flacChannels) >> 1) & 0x7) + 1 : 0;
    }
    return 0;
}

// MP3 holds mono or stereo only; lame refuses more with a message that hides the reason.
std::expected<void, std::string> checkChannels(OggAudio codec, std::string_view packet) {
    const unsigned int channels = channelCount(codec, packet);
    if (channels > 2)
        return std::unexpected("has " + std::to_string(channels) +
                               " audio channels; an MP3 holds at most 2 (mono or stereo)");
    return {};
}

// Reads the start of the first packet on the first page, or says why the file is no Ogg.
std::expected<std::string, std::string> readFirstPacketStart(std::ifstream& in) {
    std::array<char, pageHeaderSize> header{};
    in.read(header.data(), header.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0)
        return std::unexpected("is empty (0 bytes)");
    const std::string_view page(header.data(), got);
    if (got < pageHeaderSize || !page.starts_with("OggS") || page[4] != 0)
        return std::unexpected("is not an Ogg stream");
    if ((page[5] & 0x02) == 0) // a stream's first page carries the "beginning of stream" flag
        return std::unexpected("is not an Ogg stream (its first page does not begin a stream)");

    const auto segmentCount = static_cast<unsigned char>(page[26]);
    std::string lacing(segmentCount, '\0');
    in.read(lacing.data(), segmentCount);
    std::size_t packetSize = 0;
    for (const char value : lacing) {
        packetSize += static_cast<unsigned char>(value);
        if (static_cast<unsigned char>(value) < 255)
            break;
    }
    std::string packet(std::min(packetSize, packetBytesNeeded), '\0');
    in.read(packet.data(), static_cast<std::streamsize>(packet.size()));
    if (!in || packet.empty())
        return std::unexpected("is not an Ogg stream (its first page is cut short)");
    return packet;
}

// The checksum of an Ogg page: CRC-32, polynomial 0x04C11DB7, not reflected, initial value 0,
// computed over the page with its own checksum field taken as zero.
std::uint32_t oggCrc(std::string_view page) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const bool inChecksumField = i >= 22 && i < 26;
        crc ^= static_cast<std::uint32_t>(inChecksumField ? 0 : static_cast<unsigned char>(page[i]))
               << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::uint32_t readLe32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The size of the page that starts `bytes`, from its header, if the header is all there.
std::optional<std::size_t> pageSize(std::string_view bytes) {
    if (bytes.size() < pageHeaderSize)
        return std::nullopt;
    const auto segments = static_cast<unsigned char>(bytes[26]);
    if (bytes.size() < pageHeaderSize + segments)
        return std::nullopt;
    std::size_t size = pageHeaderSize + segments;
    for (std::size_t i = 0; i < segments; ++i)
        size += static_cast<unsigned char>(bytes[pageHeaderSize + i]);
    return size;
}

// True when `tail` ends with a whole Ogg page whose checksum holds. "OggS" may also occur
// inside packet data, hence the search back through every candidate.
bool endsWithWholePage(std::string_view tail) {
    std::size_t at = tail.size();
    while (at > 0 && (at = tail.rfind("OggS", at - 1)) != std::string_view::npos) {
        const std::string_view page = tail.substr(at);
        if (pageSize(page) == page.size() && oggCrc(page) == readLe32(page.substr(22)))
            return true;
    }
    return false;
}

// A download or copy that was cut off leaves a partial last page. The decoders play up to
// there without complaint, which would give a silently shorter MP3.
std::expected<void, std::string> checkEnd(std::ifstream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::size_t>(in.tellg());
    const std::size_t tailSize = std::min(fileSize, maxPageSize);
    std::string tail(tailSize, '\0');
    in.seekg(static_cast<std::streamoff>(fileSize - tailSize));
    in.read(tail.data(), static_cast<std::streamsize>(tailSize));
    if (!in || !endsWithWholePage(tail))
        return std::unexpected("is cut short: its last Ogg page is incomplete or damaged");
    return {};
}

} // namespace

const char* codecName(OggAudio codec) {
    switch (codec) {
    case OggAudio::Vorbis:
        return "vorbis";
    case OggAudio::Opus:
        return "opus";
    case OggAudio::Flac:
        return "flac";
    }
    return "unknown";
}

std::expected<OggAudio, std::string> probeOggAudio(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(std::string("cannot be opened: ") + std::strerror(errno));
    const auto packetStart = readFirstPacketStart(in);
    if (!packetStart)
        return std::unexpected(packetStart.error());
    const auto codec = identify(*packetStart);
    if (!codec)
        return codec;
    if (const auto channels = checkChannels(*codec, *packetStart); !channels)
        return std::unexpected(channels.error());
    if (const auto end = checkEnd(in); !end)
        return std::unexpected(end.error());
    return codec;
}

} // namespace varomel::tags
