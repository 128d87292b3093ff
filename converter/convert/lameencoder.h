#pragma once

#include "wavwriter.h"

#include <cstdio>
#include <expected>
#include <filesystem>
#include <lame/lame.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varomel::convert {

// lame's library in this process, encoding the decoder's samples into an MP3 file as the lame
// program does with the same options: the same audio frames, and its Xing/Info frame with the
// LAME header (frame count, seek table, delay and padding) put in front of them at the end.
// Creates `mp3` for an encoder (emptied where it is; a link there is refused, not followed),
// led by an empty ID3v2.4 tag of `tagRoom` bytes (none for 0) for the tag step to write over.
// Its audio starts at `audioStart`.
struct Mp3File {
    std::FILE* file = nullptr;
    std::size_t audioStart = 0;
};
std::expected<Mp3File, std::string> createMp3(const std::filesystem::path& mp3,
                                              std::size_t tagRoom);

// The samples' channels apart, on the scale lame takes floats (16-bit samples'), for lame's
// float input: frames `first` to `first + left.size()` of interleaved `samples`.
void splitChannels(std::span<const float> samples, unsigned int channels, std::size_t first,
                   std::span<float> left, std::span<float> right);

class LameEncoder : public decode::PcmOutput {
public:
    // Creates `mp3` (emptied where it is; a link there is refused, not followed), led by an
    // empty ID3v2.4 tag of `tagRoom` bytes (none for 0) for the tag step to write over, with
    // lame's `options` (see lameoptions.h) checked before any audio is decoded.
    static std::expected<std::unique_ptr<LameEncoder>, std::string>
    open(const std::filesystem::path& mp3, std::span<const std::string_view> options,
         std::size_t tagRoom);

    ~LameEncoder() override;
    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;

    std::expected<void, std::string> start(const decode::PcmFormat& format) override;
    std::expected<void, std::string> samples(std::span<const float> samples) override;
    std::expected<void, std::string> end() override;

    // Why the encoder failed, once it has: the failure is then the encoder's, whatever the
    // decoder reports after it.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    LameEncoder(lame_t lame, std::FILE* file, std::filesystem::path mp3, std::size_t tagBytes);
    std::unexpected<std::string> fail(std::string reason);
    std::unexpected<std::string> writeFailed();
    std::expected<void, std::string> write(int bytes);
    std::expected<void, std::string> writeInfoFrame();

    lame_t lame_;
    std::FILE* file_;
    std::filesystem::path mp3_;
    std::size_t tagBytes_; // where the audio starts
    unsigned int channels_ = 0;
    std::vector<float> left_, right_;
    std::vector<unsigned char> out_;
    std::optional<std::string> failure_;
};

} // namespace varomel::convert
