#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varomel::convert {

// What the Xing/Info frame and its LAME header say of a whole stream.
struct StreamFacts {
    std::vector<std::uint64_t> frameOffsets; // each audio frame's, from the Info frame's start
    std::uint64_t streamBytes = 0;           // the Info frame and the audio
    std::uint16_t musicCrc = 0;              // of the audio, the Info frame left out
    unsigned int delay = 0;                  // the encoder's delay, in samples
    unsigned int padding = 0;                // its padding at the end
};

// Makes the Xing/Info frame that lame wrote for part of a stream the one of the whole stream:
// its frame and byte counts, seek table, delay and padding, music length and both CRCs. Its
// ReplayGain fields are cleared, as they measured the part. False when `frame` is no lame
// Xing/Info frame with all four Xing fields.
bool makeWholeStreamTag(std::span<unsigned char> frame, std::size_t tagOffset,
                        const StreamFacts& facts);

} // namespace varomel::convert
