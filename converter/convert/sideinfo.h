#pragma once

#include "mpegframe.h"

#include <cstddef>
#include <span>

namespace varomel::convert {

// The parts of a Layer III frame's side information that say where its main data lies: the
// bytes before the frame's own data where it begins (in the bit reservoir, the unused ends of
// earlier frames), and how many bits it has (its granules' part2_3_lengths). The frame's
// bytes begin with its header; a frame with a CRC is not read here.
struct MainData {
    std::size_t begin = 0; // bytes before this frame's data
    std::size_t bits = 0;
    std::size_t bytes() const { return (bits + 7) / 8; }
};

// Where a frame's side information starts and how long it is.
std::size_t sideInfoOffset(const MpegFrame& frame);
// The greatest main_data_begin the version can say (511 for MPEG-1, 255 for MPEG-2 and 2.5).
std::size_t maxMainDataBegin(const MpegFrame& frame);

MainData readMainData(const MpegFrame& frame, std::span<const unsigned char> bytes);
void writeMainDataBegin(const MpegFrame& frame, std::span<unsigned char> bytes, std::size_t begin);

} // namespace varomel::convert
