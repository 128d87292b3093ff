#pragma once

#include "wavwriter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varomel::convert {

// Hands the decoded samples to `target` (an encoder) on a thread of its own, so that the
// decoder goes on while the encoder encodes, as a decoder and an encoder program side by side
// did: at most `maxBlocks` blocks of samples wait between them. The samples reach the target
// in order and whole; its first failure ends the decode.
class DecodeAhead : public decode::PcmOutput {
public:
    explicit DecodeAhead(decode::PcmOutput& target, std::size_t maxBlocks = 32)
        : target_(target), maxBlocks_(maxBlocks) {}
    ~DecodeAhead() override;
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    std::expected<void, std::string> start(const decode::PcmFormat& format) override;
    std::expected<void, std::string> samples(std::span<const float> samples) override;
    std::expected<void, std::string> end() override;

private:
    void encode();
    void stop();

    decode::PcmOutput& target_;
    std::size_t maxBlocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> blocks_;
    bool closing_ = false;
    std::optional<std::string> failure_;
    std::thread encoder_;
};

} // namespace varomel::convert
