#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varomel::decode {

// The order of a stream's channels: Vorbis's (which Opus's mapping family 1 shares: left,
// centre, right, surrounds, LFE last) or WAV's (FLAC's: left, right, centre, LFE, ...).
enum class ChannelOrder { Vorbis, Wave };

// Mixes 3 to 8 channels down to stereo as the common tools do: each side takes its front
// channel whole, the centre and its surrounds at -3 dB (a back centre at -6 dB into both),
// and no LFE; then both sides are scaled by one factor so that the sum can never clip.
class Downmix {
public:
    // nullopt where the layout has no defined downmix (more than 8 channels).
    static std::optional<Downmix> toStereo(unsigned int channels, ChannelOrder order);

    // Appends the stereo frames of interleaved `samples` (whole frames) to `stereo`.
    void apply(std::span<const float> samples, std::vector<float>& stereo) const;
    // What was done, for a note: "its 6 channels (5.1) were mixed down to stereo: ...".
    std::string description() const;

private:
    static constexpr std::size_t maxChannels = 8;
    unsigned int channels_ = 0;
    std::array<float, maxChannels> left_{};
    std::array<float, maxChannels> right_{};
    float scale_ = 1.0f;
};

} // namespace varomel::decode
