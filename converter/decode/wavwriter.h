#pragma once

#include "downmix.h"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varomel::decode {

struct PcmFormat {
    unsigned int rate = 0;
    unsigned int channels = 0;
    bool operator==(const PcmFormat&) const = default;
};

// "44100 Hz stereo", for messages.
std::string describe(const PcmFormat& format);

// Rounds a float sample in [-1, 1] to 16 bits, clipping what lies beyond. Plain arithmetic
// rather than library calls: this runs for every sample, and the compiler can vectorise it.
inline std::int16_t toPcm16(float sample) {
    float scaled = sample * 32768.0f;
    scaled = scaled > 32767.0f ? 32767.0f : scaled < -32768.0f ? -32768.0f : scaled;
    return static_cast<std::int16_t>(scaled + (scaled >= 0.0f ? 0.5f : -0.5f));
}

// Where decoded audio goes instead of a WAV file: an encoder in this process.
class PcmOutput {
public:
    virtual ~PcmOutput() = default;
    // Before the first samples: the format they come in (after any mix down).
    virtual std::expected<void, std::string> start(const PcmFormat& format) = 0;
    // Interleaved samples, whole frames, full scale at 1.0 and not clipped.
    virtual std::expected<void, std::string> samples(std::span<const float> samples) = 0;
    // After the last samples.
    virtual std::expected<void, std::string> end() = 0;
};

// Writes the decoded samples as a 16-bit WAV file (rounded, clipped at full scale). On a pipe the
// sizes in the header stay at their maximum, which lame reads as "until the end"; a file gets its
// true sizes when it is finished. Given a PcmOutput instead, it hands the same samples there.
class WavWriter {
public:
    explicit WavWriter(std::FILE* out) : out_(out) {}
    explicit WavWriter(PcmOutput& output) : output_(&output) {}

    // `format` is the decoded audio's; with a downmix, the WAV holds its stereo mix.
    std::expected<void, std::string> begin(const PcmFormat& format,
                                           std::optional<Downmix> downmix = std::nullopt);
    // Interleaved samples of the decoded format, whole frames, full scale at 1.0.
    std::expected<void, std::string> write(std::span<const float> samples);
    std::expected<void, std::string> finish();

    const PcmFormat& format() const { return format_; }
    bool begun() const { return begun_; }
    // Whole frames written so far.
    std::uint64_t frames() const { return begun_ ? samples_ / written_.channels : 0; }

private:
    std::FILE* out_ = nullptr;
    PcmOutput* output_ = nullptr;
    PcmFormat format_;  // decoded
    PcmFormat written_; // in the WAV
    std::optional<Downmix> downmix_;
    std::vector<float> mixed_;
    std::vector<std::int16_t> pcm16_;
    bool begun_ = false;
    std::uint64_t samples_ = 0; // written, of all channels
};

} // namespace varomel::decode
