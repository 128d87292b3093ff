#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varomel::convert {

// The header of one MPEG-1, 2 or 2.5 Layer III frame.
struct MpegFrame {
    std::array<unsigned char, 4> header{};
    unsigned int versionBits = 0; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    unsigned int bitrateIndex = 0;
    unsigned int rateIndex = 0;
    unsigned int mode = 0; // 3: mono
    unsigned int rate = 0;
    unsigned int kbps = 0;
    std::size_t size = 0; // bytes, the header included

    bool mpeg1() const { return versionBits == 3; }
    unsigned int samples() const { return mpeg1() ? 1152 : 576; }
    std::size_t sideInfoSize() const {
        return mpeg1() ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17);
    }
    // Where a Xing/Info frame's "Xing" or "Info" starts.
    std::size_t tagOffset() const { return 4 + sideInfoSize() + ((header[1] & 1) ? 0 : 2); }
};

// The frame whose header starts `bytes`, or nullopt (no Layer III frame header, or a
// frame that runs past the end).
std::optional<MpegFrame> readMpegFrame(std::string_view bytes);

// The bytes of a frame of `kbps` at `rate` (no padding), for that version.
std::size_t frameSize(unsigned int versionBits, unsigned int kbps, unsigned int rate);
// The bit rate of an index in that version's table; 0 for none.
unsigned int kbpsOf(unsigned int versionBits, unsigned int index);

// CRC-16 as the LAME header uses it (polynomial 0x8005, reflected), going on from `crc`.
std::uint16_t crc16(std::string_view bytes, std::uint16_t crc = 0);

} // namespace varomel::convert
