#include "audiodata.h"

#include "headers.h"
#include "oggreader.h"
#include "source.h"

#include <array>
#include <cstdint>
#include <vector>

namespace varomel::container {
namespace {

// STREAMINFO's contents within a FLAC metadata block (after its 4-byte header, whose
// last-block flag changes when a tagger adds a block after it).
constexpr std::size_t flacBlockHeader = 4;
constexpr std::size_t streamInfoSize = 34;
// Ogg FLAC's first packet: 0x7F "FLAC", version, header count, "fLaC", then STREAMINFO's block.
constexpr std::size_t oggFlacStreamInfo = 13 + flacBlockHeader;

// A piece's length, granule position and end mark before its bytes, so that no two
// sequences of packets give the same bytes.
void takeFramed(const AudioPiece& take, std::string_view bytes, std::int64_t granule, bool last) {
    std::array<char, 17> frame{};
    const auto size = static_cast<std::uint64_t>(bytes.size());
    for (std::size_t i = 0; i < 8; ++i) {
        frame[i] = static_cast<char>(size >> (8 * i));
        frame[8 + i] = static_cast<char>(static_cast<std::uint64_t>(granule) >> (8 * i));
    }
    frame[16] = last ? 1 : 0;
    take(std::string_view(frame.data(), frame.size()));
    take(bytes);
}

// What a packet of an Ogg link is: audio, a header that decides the audio, or tags.
enum class Part { Audio, Header, Tags };

// `audioBegun`: an earlier packet of the link was audio.
Part partOf(Codec codec, std::size_t index, std::string_view packet, bool audioBegun) {
    if (audioBegun)
        return Part::Audio;
    switch (codec) {
    case Codec::Vorbis: // identification, comment, setup
        return index == 1 ? Part::Tags : index < 3 ? Part::Header : Part::Audio;
    case Codec::Opus:  // OpusHead, OpusTags
    case Codec::Speex: // header, comment (extra headers count as audio: no tagger writes them)
        return index == 1 ? Part::Tags : index < 2 ? Part::Header : Part::Audio;
    case Codec::Flac:
        // After the first packet, metadata blocks until the first frame (sync code 0xFFF8).
        if (index == 0)
            return Part::Header;
        return !packet.empty() && static_cast<unsigned char>(packet[0]) == 0xFF ? Part::Audio
                                                                                : Part::Tags;
    }
    return Part::Audio;
}

std::expected<void, std::string> readOggAudio(std::istream& in, const Source& source,
                                              const AudioPiece& take) {
    OggReader reader(in, source.offset, source.length);
    for (bool first = true;; first = false) {
        const auto link = reader.nextLink();
        if (!link)
            return std::unexpected(link.error());
        if (!*link)
            return first ? std::unexpected(std::string("holds no Ogg stream"))
                         : std::expected<void, std::string>();
        const Codec codec = (*link)->codec;
        const char mark[2] = {'L', static_cast<char>(codec)};
        take(std::string_view(mark, 2));
        bool audioBegun = false;
        for (std::size_t index = 0;; ++index) {
            const auto packet = reader.nextPacket();
            if (!packet)
                return std::unexpected(packet.error());
            if (!*packet)
                break;
            std::string_view bytes = (*packet)->bytes;
            switch (partOf(codec, index, bytes, audioBegun)) {
            case Part::Tags:
                break;
            case Part::Header: // its page layout is the tagger's: no granule
                if (codec == Codec::Flac)
                    bytes = bytes.substr(std::min(bytes.size(), oggFlacStreamInfo), streamInfoSize);
                takeFramed(take, bytes, 0, false);
                break;
            case Part::Audio:
                audioBegun = true;
                takeFramed(take, bytes, (*packet)->granule, (*packet)->last);
                break;
            }
        }
    }
}

std::expected<void, std::string> readFlacAudio(std::istream& in, const AudioHeaders& headers,
                                               const AudioPiece& take) {
    if (headers.packets.size() < 2 || headers.packets[1].size() < flacBlockHeader + streamInfoSize)
        return std::unexpected(std::string("has no FLAC STREAMINFO block"));
    take("F");
    take(std::string_view(headers.packets[1]).substr(flacBlockHeader, streamInfoSize));
    std::uint64_t metadata = 0; // "fLaC" and every block, headers included
    for (const std::string& packet : headers.packets)
        metadata += packet.size();
    const Source& source = headers.source;
    if (metadata > source.length)
        return std::unexpected(std::string("is cut short: its FLAC metadata ends early"));
    std::uint64_t left = source.length - metadata;
    in.clear();
    in.seekg(static_cast<std::streamoff>(source.offset + metadata));
    std::vector<char> chunk(std::size_t(1) << 18);
    while (left > 0) {
        const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size()));
        in.read(chunk.data(), want);
        const std::streamsize got = in.gcount();
        if (got <= 0)
            return std::unexpected(std::string("is cut short: its FLAC frames end early"));
        take(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        left -= static_cast<std::uint64_t>(got);
    }
    return {};
}

} // namespace

std::expected<void, std::string> readAudioData(std::istream& in, const AudioPiece& take) {
    const auto source = findAudio(in);
    if (!source)
        return std::unexpected(source.error());
    if (source->container == Container::Flac) {
        const auto headers = readAudioHeaders(in);
        if (!headers)
            return std::unexpected(headers.error());
        return readFlacAudio(in, *headers, take);
    }
    return readOggAudio(in, *source, take);
}

} // namespace varomel::container
