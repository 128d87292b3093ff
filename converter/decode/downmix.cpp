/*
 * Builds per-channel left and right gains for 3- to 8-channel layouts in Vorbis or WAV channel
 * order, then mixes interleaved frames with them. toStereo picks a layout row by channel count and
 * sums each side's gains to find its peak. It folds one scale factor into all the gains, so apply
 * needs only multiply-adds per frame. description reports the layout name, the LFE handling and
 * that scale.
 */
#include "downmix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace varomel::decode {
namespace {

// A speaker: what it gives to the left and to the right side.
struct Speaker {
    float left;
    float right;
};

// One over the square root of 2, the gain of -3 dB.
constexpr float minus3dB = 0.70710678f;
constexpr Speaker FL{1, 0}, FR{0, 1}, FC{minus3dB, minus3dB}, LFE{0, 0}, SL{minus3dB, 0},
    SR{0, minus3dB}, BC{0.5f, 0.5f};

struct Layout {
    std::string_view name;
    std::array<Speaker, 8> speakers;
};

// By channel count, from 3 to 8. Surrounds at the side and at the back mix alike.
constexpr std::array<Layout, 6> vorbisLayouts{{
    {"3.0", {FL, FC, FR}},
    {"quadraphonic", {FL, FR, SL, SR}},
    {"5.0", {FL, FC, FR, SL, SR}},
    {"5.1", {FL, FC, FR, SL, SR, LFE}},
    {"6.1", {FL, FC, FR, SL, SR, BC, LFE}},
    {"7.1", {FL, FC, FR, SL, SR, SL, SR, LFE}},
}};
// Same rows and names as the Vorbis table, only reordered to WAV's channel order, so both tables
// share index `channels - 3`.
constexpr std::array<Layout, 6> waveLayouts{{
    {"3.0", {FL, FR, FC}},
    {"quadraphonic", {FL, FR, SL, SR}},
    {"5.0", {FL, FR, FC, SL, SR}},
    {"5.1", {FL, FR, FC, LFE, SL, SR}},
    {"6.1", {FL, FR, FC, LFE, BC, SL, SR}},
    {"7.1", {FL, FR, FC, LFE, SL, SR, SL, SR}},
}};

std::string_view layoutName(unsigned int channels) {
    // The names match across both tables, so the Vorbis one serves either order; callers must pass
    // 3 to 8 channels.
    return vorbisLayouts[channels - 3].name;
}

} // namespace

std::optional<Downmix> Downmix::toStereo(unsigned int channels, ChannelOrder order) {
    if (channels < 3 || channels > maxChannels)
        return std::nullopt;
    const Layout& layout =
        (order == ChannelOrder::Vorbis ? vorbisLayouts : waveLayouts)[channels - 3];
    Downmix mix;
    mix.channels_ = channels;
    float leftSum = 0;
    float rightSum = 0;
    for (unsigned int c = 0; c < channels; ++c) {
        leftSum += layout.speakers[c].left;
        rightSum += layout.speakers[c].right;
    }
    // Every channel at full scale in phase sums to this: scaled by its inverse, no sum clips.
    mix.scale_ = 1.0f / std::max({leftSum, rightSum, 1.0f});
    for (unsigned int c = 0; c < channels; ++c) {
        mix.left_[c] = layout.speakers[c].left * mix.scale_;
        mix.right_[c] = layout.speakers[c].right * mix.scale_;
    }
    return mix;
}

void Downmix::apply(std::span<const float> samples, std::vector<float>& stereo) const {
    // A trailing partial frame in `samples` is ignored by the division.
    const std::size_t frames = samples.size() / channels_;
    stereo.reserve(stereo.size() + 2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = samples.data() + f * channels_;
        float left = 0;
        float right = 0;
        for (unsigned int c = 0; c < channels_; ++c) {
            left += left_[c] * frame[c];
            right += right_[c] * frame[c];
        }
        stereo.push_back(left);
        stereo.push_back(right);
    }
}

std::string Downmix::description() const {
    std::array<char, 16> scale{};
    // The scale is printed with two decimals, so 0.414 appears as "0.41".
    std::snprintf(scale.data(), scale.size(), "%.2f", scale_);
    // Every layout here with 6 or more channels holds an LFE, which has zero gain on both sides.
    const bool lfe = channels_ == 6 || channels_ >= 7;
    return "has " + std::to_string(channels_) + " audio channels (" +
           std::string(layoutName(channels_)) +
           "), which were mixed down to stereo, as an MP3 holds no more: the centre and the "
           "surrounds at -3 dB" +
           (lfe ? ", the LFE channel left out" : "") + ", all scaled by " + scale.data() +
           " so that nothing clips";
}

} // namespace varomel::decode
