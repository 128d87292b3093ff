/*
 * Refills lame's Xing/Info frame so that its frame and byte counts, seek table, delay, padding,
 * music length and CRCs describe the whole joined stream. Only fields of a frame already laid out
 * by lame are overwritten; any other layout is refused.
 */
#include "wholestreamtag.h"

#include "mpegframe.h"

#include <algorithm>
#include <string_view>

namespace varomel::convert {
namespace {

constexpr std::size_t xingSize = 120;    // tag, flags, frames, bytes, TOC, quality
constexpr std::size_t lamePartSize = 36; // the LAME header after it
constexpr std::uint32_t allXingFields = 0x0F;

void putBe(std::span<unsigned char> to, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        to[at + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

std::uint64_t getBe(std::span<const unsigned char> from, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | from[at + static_cast<std::size_t>(i)];
    return value;
}

std::string_view text(std::span<const unsigned char> bytes, std::size_t at, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes.data()) + at, size};
}

} // namespace

bool makeWholeStreamTag(std::span<unsigned char> frame, std::size_t at, const StreamFacts& facts) {
    const std::size_t lame = at + xingSize;
    // The tag is refused without frames or bytes, since the seek table indexes the first and
    // divides by the second.
    if (lame + lamePartSize > frame.size() || facts.frameOffsets.empty() || facts.streamBytes == 0)
        return false;
    const std::string_view tag = text(frame, at, 4);
    if ((tag != "Xing" && tag != "Info") || getBe(frame, at + 4, 4) != allXingFields ||
        !text(frame, lame, 4).starts_with("LAME"))
        return false;
    const std::size_t frames = facts.frameOffsets.size();
    putBe(frame, at + 8, frames, 4); // the audio frames, as lame counts them
    putBe(frame, at + 12, facts.streamBytes, 4);
    // Entry i is the offset of frame i × frames / 100 in 256ths of the stream, capped at 255. With
    // 1520 frames, entry 50 reads frame 760, and an offset halfway in gives 128.
    for (std::size_t i = 0; i < 100; ++i) // where each hundredth of the audio starts
        frame[at + 16 + i] = static_cast<unsigned char>(std::min<std::uint64_t>(
            255, facts.frameOffsets[i * frames / 100] * 256 / facts.streamBytes));
    std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(lame + 11), 8, 0); // peak, gains
    // These three bytes hold the delay in the high 12 bits and the padding in the low 12: 576 and
    // 464 give 576 × 4096 + 464 = 2359760.
    putBe(frame, lame + 21, std::uint64_t{facts.delay} << 12 | facts.padding, 3);
    putBe(frame, lame + 28, facts.streamBytes, 4);
    putBe(frame, lame + 32, facts.musicCrc, 2);
    // This CRC comes last because it covers every byte before it, including all the fields set
    // above.
    putBe(frame, lame + 34, crc16(text(frame, 0, lame + 34)), 2);
    return true;
}

} // namespace varomel::convert
