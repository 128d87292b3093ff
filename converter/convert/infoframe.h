#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace varomel::convert {

// What the encoder's MP3 turned out to be.
struct EncodedMp3 {
    unsigned int rate = 0;       // its sample rate; 0 when no MPEG frame was found
    bool infoFrameAdded = false; // see completeInfoFrame
};

// Players take an MP3's length, seeking and gapless playback from the Xing/Info frame that
// lame puts first, with its LAME part (the encoder's delay and padding). lame leaves it out
// where one frame at the audio's bit rate is too small to hold it (32 kbit/s at 16 kHz, 48 at
// 22.05 kHz, 56 at 24 kHz): then one is put in front of the audio here, in a frame of the
// lowest bit rate that holds it, as lame writes it elsewhere (marked "Xing", so that no reader
// takes the length from that frame's bit rate). `sourceFrames` samples at
// `sourceRate` went into the encoder. A file whose frames cannot be read is left as it is.
std::expected<EncodedMp3, std::string> completeInfoFrame(const std::filesystem::path& mp3,
                                                         std::uint64_t sourceFrames,
                                                         unsigned int sourceRate);

} // namespace varomel::convert
