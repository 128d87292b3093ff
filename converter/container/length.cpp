/*
 * Estimates a stream's length in seconds without decoding. For native FLAC it divides STREAMINFO's
 * total samples by its sample rate. For Ogg it takes the rate and pre-skip from the codec's
 * identification packet and applies them to the last granule position found by scanning the tail
 * of the data with libogg. A missing, zero or inconsistent value gives nothing rather than a
 * guess.
 */
#include "length.h"

#include <algorithm>
#include <cstdint>
#include <ogg/ogg.h>
#include <string_view>
#include <utility>

namespace varomel::container {
namespace {

// A 27-byte header, up to 255 lacing values and 255 segments of up to 255 bytes each make 65,307
// bytes.
constexpr std::uint64_t largestPage = 27 + 255 + 255 * 255;

std::uint64_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// How a stream counts its positions: per second, and before its first sample.
struct Timing {
    double rate = 0;
    std::uint64_t preSkip = 0;
};

// FLAC's STREAMINFO (its block header first): rate and total samples.
std::optional<std::pair<double, std::uint64_t>> streamInfo(std::string_view block) {
    if (block.size() < 4 + 18)
        return std::nullopt;
    // The 8 bytes after STREAMINFO's first 10 hold a 20-bit sample rate, 3 bits of channels, 5 of
    // sample size and 36 of total samples. So bits >> 44 is the rate and the 36-bit mask is the
    // total, for example 44100 and 441000 for 10 s.
    const std::uint64_t bits = bigEndian(block, 4 + 10, 8);
    return std::pair{static_cast<double>(bits >> 44), bits & 0xFFFFFFFFFull};
}

std::optional<Timing> oggTiming(const AudioHeaders& headers) {
    if (headers.packets.empty())
        return std::nullopt;
    const std::string_view id = headers.packets.front();
    switch (headers.codec) {
    case Codec::Vorbis:
        // Each read follows the codec's identification header: Vorbis's rate at byte 12, Opus's
        // pre-skip at byte 10 (its granules always count at 48 kHz), and Speex's rate at byte 36.
        return id.size() >= 16 ? std::optional(Timing{double(littleEndian(id, 12, 4)), 0})
                               : std::nullopt;
    case Codec::Opus:
        return id.size() >= 19 ? std::optional(Timing{48000, littleEndian(id, 10, 2)})
                               : std::nullopt;
    case Codec::Speex:
        return id.size() >= 40 ? std::optional(Timing{double(littleEndian(id, 36, 4)), 0})
                               : std::nullopt;
    case Codec::Flac: // a 9-byte mapping header and "fLaC" before STREAMINFO
        if (const auto info = streamInfo(id.size() > 13 ? id.substr(13) : std::string_view()))
            return Timing{info->first, 0};
        return std::nullopt;
    }
    return std::nullopt;
}

// The last position of stream `serial` on a whole page among the last bytes of the data.
std::optional<std::int64_t> lastGranule(std::istream& in, const Source& source,
                                        std::uint32_t serial) {
    const std::uint64_t size = std::min(source.length, largestPage * 2);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(size));
    in.clear();
    // The window ends exactly at the end of the data; shorter data is read from its start.
    in.seekg(static_cast<std::streamoff>(source.offset + source.length - size));
    in.read(buffer, static_cast<std::streamsize>(size));
    ogg_sync_wrote(&sync, static_cast<long>(std::max<std::streamsize>(in.gcount(), 0)));
    std::optional<std::int64_t> last;
    ogg_page page;
    // A result of -1 marks bytes skipped before a page, which happens when the window starts
    // mid-page. Later pages overwrite earlier ones, and granule -1 (no packet ends on that page)
    // is passed over.
    for (int result; (result = ogg_sync_pageout(&sync, &page)) != 0;) {
        if (result == 1 && static_cast<std::uint32_t>(ogg_page_serialno(&page)) == serial &&
            ogg_page_granulepos(&page) >= 0)
            last = ogg_page_granulepos(&page);
    }
    ogg_sync_clear(&sync);
    return last;
}

} // namespace

std::optional<double> declaredSeconds(std::istream& in, const AudioHeaders& headers) {
    if (headers.source.container == Container::Flac) {
        // packets[0] is the "fLaC" marker, so STREAMINFO is packets[1]; a total of 0 means the
        // length is unknown.
        const auto info =
            headers.packets.size() > 1 ? streamInfo(headers.packets[1]) : std::nullopt;
        if (!info || info->first <= 0 || info->second == 0)
            return std::nullopt;
        return static_cast<double>(info->second) / info->first;
    }
    const auto timing = oggTiming(headers);
    const auto end = lastGranule(in, headers.source, headers.serial);
    // cmp_less compares the signed granule with the unsigned pre-skip. For example, Opus with end
    // 480312 and pre-skip 312 gives 480000 / 48000 = 10 s.
    if (!timing || timing->rate <= 0 || !end || std::cmp_less(*end, timing->preSkip))
        return std::nullopt;
    return static_cast<double>(static_cast<std::uint64_t>(*end) - timing->preSkip) / timing->rate;
}

} // namespace varomel::container
