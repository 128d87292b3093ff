#pragma once

#include "framerepacker.h"
#include "wavwriter.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varomel::convert {

// How a long file is cut: segments of `segmentFrames` MPEG frames, each encoded on its own
// thread (at most `threads` at once) by its own lame, which starts `prerollFrames` frames
// early and goes on `postrollFrames` frames past its end, so that where its frames are kept
// its psychoacoustic model, block switching and filter bank have seen what the one encoder of
// the whole file sees there. The frames before and after are encoded and dropped.
struct SegmentPlan {
    unsigned int threads = 2;
    double segmentSeconds = 20;    // shortened where the queue would hold more than memoryBudget
    std::size_t segmentFrames = 0; // set from segmentSeconds once the rate is known
    std::size_t prerollFrames = 16;
    std::size_t postrollFrames = 2;
    std::size_t memoryBudget = 64u << 20; // bytes of decoded audio the queue may hold
};

// lame's encode of a whole file made by several encoders at once, with the MP3 the one
// encoder would make in all that a listener and a player see: every frame at the place and
// of the settings of the serial encode, the seams' frames re-laid into one bit reservoir
// (FrameRepacker), and one Xing/Info frame with its LAME header for the whole stream (frame
// and byte counts, seek table, delay and padding, CRCs). The decoded audio goes into a
// bounded queue of segments: at most `threads + 2` are held at once, whatever the length.
//
// Only where lame keeps the rate and writes MPEG-1 (32 to 48 kHz in and out): for other
// formats, and where a constant bit rate frame cannot be re-laid at a seam, the encode must
// be done again by the one encoder (`mustEncodeSerially`).
class SegmentedEncoder : public decode::PcmOutput {
public:
    static std::expected<std::unique_ptr<SegmentedEncoder>, std::string>
    open(const std::filesystem::path& mp3, std::span<const std::string_view> options,
         std::size_t tagRoom, const SegmentPlan& plan);
    ~SegmentedEncoder() override;

    std::expected<void, std::string> start(const decode::PcmFormat& format) override;
    std::expected<void, std::string> samples(std::span<const float> samples) override;
    std::expected<void, std::string> end() override;

    // Read under the lock: a worker may still be at a segment when the decoder has failed.
    std::optional<std::string> failure() const {
        const std::lock_guard lock(mutex_);
        return failure_;
    }
    bool mustEncodeSerially() const {
        const std::lock_guard lock(mutex_);
        return serialOnly_;
    }

    // What the seams cost: frames encoded in all, frames kept, frames whose bit rate rose.
    struct Counts {
        std::uint64_t segments = 0, encoded = 0, kept = 0, raised = 0;
    };
    Counts counts() const { return counts_; }

private:
    struct Segment;
    SegmentedEncoder(std::FILE* file, std::filesystem::path mp3, std::size_t audioStart,
                     std::vector<std::string> options, const SegmentPlan& plan);

    std::unexpected<std::string> fail(std::string reason, bool serialOnly = false);
    std::expected<void, std::string> openSegmentsUpTo(std::uint64_t frame);
    void dispatch(Segment& segment);
    void work(std::stop_token stop);
    std::expected<void, std::string> encode(Segment& segment) const;
    void joinFinished();
    std::expected<void, std::string> join(Segment& segment);
    std::expected<void, std::string> write(std::span<const unsigned char> bytes);
    std::expected<void, std::string> writeWholeStreamTag();
    void stopWorkers();

    std::FILE* file_;
    std::filesystem::path mp3_;
    std::size_t audioStart_;
    std::vector<std::string> options_;
    SegmentPlan plan_;
    decode::PcmFormat format_;
    unsigned int frameSamples_ = 1152;
    unsigned int delay_ = 576;
    bool variable_ = true;

    // The decoder's side: the samples so far, and the segments it fills.
    std::uint64_t position_ = 0;
    std::size_t nextIndex_ = 0;
    std::vector<Segment*> filling_;

    // Shared with the workers, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Segment>> open_; // created and not yet joined, in order
    std::deque<Segment*> queue_;                // whole, waiting for a worker
    std::optional<std::string> failure_;
    bool serialOnly_ = false;
    std::vector<std::jthread> workers_;

    // The joiner's, under mutex_.
    FrameRepacker repacker_{true};
    std::vector<unsigned char> infoFrame_;
    std::uint64_t audioBytes_ = 0;
    std::uint16_t musicCrc_ = 0;
    Counts counts_;
};

} // namespace varomel::convert
