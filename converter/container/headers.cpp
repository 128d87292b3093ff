/*
 * Finds where the audio lies in a file, then collects the header packets of the stream the
 * converter decodes. For native FLAC it reads the metadata blocks straight from the stream after
 * the four-byte marker. For Ogg it takes the first link's audio stream from OggReader and pulls
 * packets until the codec's count of headers is reached. Both paths fill one AudioHeaders, with
 * FLAC blocks at index 1 onward either way.
 */
#include "headers.h"

#include "oggreader.h"
#include "source.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace varomel::container {
namespace {

constexpr std::size_t maxFlacBlocks = 1024; // guards against a last-block flag never set

bool lastFlag(std::string_view block) {
    return !block.empty() && (static_cast<unsigned char>(block[0]) & 0x80) != 0;
}

std::uint32_t be24(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 3; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::expected<AudioHeaders, std::string> readFlacBlocks(std::istream& in, const Source& source) {
    // The "fLaC" entry keeps the blocks at index 1 onward, as in Ogg FLAC. The seek skips the
    // marker in the file, and clear() drops any fail state left by findAudio, which would
    // otherwise make seekg and read do nothing.
    AudioHeaders headers{Codec::Flac, {"fLaC"}, 0, source};
    in.clear();
    in.seekg(static_cast<std::streamoff>(source.offset + 4));
    // After 1024 blocks with no last flag the loop just stops, and the blocks read so far are
    // returned without an error.
    for (std::size_t i = 0; i < maxFlacBlocks; ++i) {
        std::string block(4, '\0');
        if (!in.read(block.data(), 4))
            return std::unexpected("is cut short: its FLAC metadata ends early");
        // The 24-bit length follows the type byte: bytes 00 00 22 give 34, STREAMINFO's size,
        // making a 38-byte block.
        block.resize(4 + be24(std::string_view(block).substr(1)));
        if (!in.read(block.data() + 4, static_cast<std::streamsize>(block.size() - 4)))
            return std::unexpected("is cut short: its FLAC metadata ends early");
        headers.packets.push_back(std::move(block));
        if (lastFlag(headers.packets.back()))
            break;
    }
    return headers;
}

// How many header packets open each codec's stream; FLAC's count is its metadata blocks'.
bool moreHeaders(Codec codec, const std::vector<std::string>& packets) {
    switch (codec) {
    case Codec::Vorbis:
        return packets.size() < 3;
    case Codec::Opus:
    case Codec::Speex:
        return packets.size() < 2;
    case Codec::Flac:
        // Ogg FLAC needs its mapping packet plus at least one block, then more until one carries
        // the last-block flag.
        return packets.size() < 2 || (packets.size() < maxFlacBlocks && !lastFlag(packets.back()));
    }
    return false;
}

std::expected<AudioHeaders, std::string> readOggHeaders(std::istream& in, const Source& source) {
    OggReader reader(in, source.offset, source.length);
    const auto link = reader.nextLink();
    if (!link)
        return std::unexpected(link.error());
    if (!*link)
        return std::unexpected("holds no Ogg stream");
    AudioHeaders headers{(*link)->codec, {}, (*link)->serial, source};
    // When the link runs out of packets early, the loop ends without an error and callers get
    // fewer packets.
    while (moreHeaders(headers.codec, headers.packets)) {
        const auto packet = reader.nextPacket();
        if (!packet)
            return std::unexpected(packet.error());
        if (!*packet)
            break;
        headers.packets.emplace_back((*packet)->bytes);
    }
    return headers;
}

} // namespace

std::expected<AudioHeaders, std::string> readAudioHeaders(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(std::string("cannot be opened: ") + std::strerror(errno));
    return readAudioHeaders(in);
}

std::expected<AudioHeaders, std::string> readAudioHeaders(std::istream& in) {
    const auto source = findAudio(in);
    if (!source)
        return std::unexpected(source.error());
    if (source->container == Container::Flac)
        return readFlacBlocks(in, *source);
    return readOggHeaders(in, *source);
}

} // namespace varomel::container
