#pragma once

#include "mpegframe.h"
#include "sideinfo.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace varomel::convert {

// A Layer III frame taken apart: its header and side information, and its main data pulled
// out of the bit reservoir.
struct LooseFrame {
    MpegFrame frame;
    std::vector<unsigned char> head; // header, CRC if any, side information
    std::vector<unsigned char> mainData;
};

// The frames of an MP3 stream as lame wrote it (no tags), its first frame left out where it
// is `withInfoFrame` (the room lame keeps for its Xing/Info frame, which it fills in only
// once the stream is done). Fails on bytes that are no such stream, or a main_data_begin
// that points before it.
std::expected<std::vector<LooseFrame>, std::string> takeApart(std::span<const unsigned char> stream,
                                                              bool withInfoFrame);

// Joins frames taken apart from several streams into one stream, laying each frame's main
// data out again in the joined stream's own bit reservoir: as early as the format allows
// (main_data_begin at most 511 bytes, 255 for MPEG-2), so that a frame never has less
// reservoir than it had where it was encoded once the frames before it are its own stream's.
// Where a frame's data does not fit the reservoir and its own bytes, a variable bit rate
// frame takes the next bit rate up; a constant one cannot, and the join fails.
class FrameRepacker {
public:
    explicit FrameRepacker(bool variableBitRate) : variable_(variableBitRate) {}

    // Appends a frame; false when its data cannot fit (see above).
    bool append(const LooseFrame& frame);
    // The bytes no later frame can change, taken out.
    std::vector<unsigned char> takeFinished();
    // All the rest, once the last frame is in.
    std::vector<unsigned char> finish();

    // Frames appended, and where each starts, counted from the first frame.
    const std::vector<std::uint64_t>& frameOffsets() const { return offsets_; }
    // Frames whose bit rate went up to hold their data.
    std::uint64_t framesRaised() const { return raised_; }

private:
    struct Span {
        std::uint64_t at;
        std::size_t size;
    };
    std::size_t reservoir() const;
    void dropReservoirBeyond(std::size_t limit);
    void release(std::uint64_t upTo);

    bool variable_;
    std::vector<unsigned char> pending_; // stream bytes from base_ on
    std::uint64_t base_ = 0;
    std::deque<Span> free_; // unused ends of frames' data, in order
    std::vector<unsigned char> finished_;
    std::vector<std::uint64_t> offsets_;
    std::uint64_t raised_ = 0;
};

} // namespace varomel::convert
