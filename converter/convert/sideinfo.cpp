/*
 * Reads main_data_begin and the summed part2_3_lengths from a Layer III frame's side information,
 * and rewrites main_data_begin. It does this by walking the side-information bit fields in the
 * standard order.
 */
#include "sideinfo.h"

namespace varomel::convert {
namespace {

// Reads bits from the start of the side information, most significant first.
class BitReader {
public:
    explicit BitReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    std::size_t read(unsigned int count) {
        std::size_t value = 0;
        for (unsigned int i = 0; i < count; ++i, ++at_)
            value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1u);
        return value;
    }
    void skip(unsigned int count) { at_ += count; }

private:
    std::span<const unsigned char> bytes_;
    std::size_t at_ = 0;
};

// Per granule and channel: part2_3_length (12) and then big_values 9, global_gain 8,
// scalefac_compress 4 (MPEG-1) or 9, window switching 1, 22 bits either way, and 3 flags
// (MPEG-1) or 2.
constexpr unsigned int restOfGranuleMpeg1 = 9 + 8 + 4 + 1 + 22 + 3;
constexpr unsigned int restOfGranuleMpeg2 = 9 + 8 + 9 + 1 + 22 + 2;

} // namespace

std::size_t sideInfoOffset(const MpegFrame& frame) {
    // A protection bit of 0 means a 16-bit CRC follows the 4-byte header.
    return 4 + ((frame.header[1] & 1) ? 0 : 2);
}

std::size_t maxMainDataBegin(const MpegFrame& frame) {
    return frame.mpeg1() ? 511 : 255;
}

MainData readMainData(const MpegFrame& frame, std::span<const unsigned char> bytes) {
    BitReader side(bytes.subspan(sideInfoOffset(frame), frame.sideInfoSize()));
    const bool mono = frame.mode == 3;
    const unsigned int channels = mono ? 1 : 2;
    MainData data;
    if (frame.mpeg1()) {
        data.begin = side.read(9);
        // MPEG-1 has 5 private bits for mono and 3 otherwise, then 4 scfsi bits per channel.
        // MPEG-2's main_data_begin is 8 bits, followed by 1 or 2 private bits.
        side.skip((mono ? 5 : 3) + 4 * channels);
    } else {
        data.begin = side.read(8);
        side.skip(mono ? 1 : 2);
    }
    const unsigned int granules = frame.mpeg1() ? 2 : 1;
    // Each granule and channel takes 59 bits in MPEG-1 and 63 in MPEG-2. Stereo MPEG-1 is thus 9 +
    // 3 + 8 + 4 × 59 = 256 bits, or 32 bytes.
    for (unsigned int g = 0; g < granules * channels; ++g) {
        data.bits += side.read(12);
        side.skip(frame.mpeg1() ? restOfGranuleMpeg1 : restOfGranuleMpeg2);
    }
    return data;
}

void writeMainDataBegin(const MpegFrame& frame, std::span<unsigned char> bytes, std::size_t begin) {
    unsigned char* side = bytes.data() + sideInfoOffset(frame);
    if (frame.mpeg1()) {
        // The 9-bit value's top 8 bits fill byte 0 and its lowest bit the top of byte 1, whose
        // other 7 bits are kept. For example, 300 gives 150 and a top bit of 0.
        side[0] = static_cast<unsigned char>(begin >> 1);
        side[1] = static_cast<unsigned char>((side[1] & 0x7F) | ((begin & 1) << 7));
    } else {
        side[0] = static_cast<unsigned char>(begin);
    }
}

} // namespace varomel::convert
