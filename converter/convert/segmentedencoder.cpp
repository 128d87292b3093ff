/*
 * Encodes decoded PCM into one MP3 with several lame instances at once. The decoder's thread calls
 * start, samples and end. samples copies audio into the overlapping segments in filling_ and
 * queues each one once it is whole. Workers take segments from queue_ and encode each with its own
 * lame outside the lock. Under mutex_, whichever worker finds the oldest open_ segments done joins
 * them, in order, through the FrameRepacker into the file. The first failure is kept in failure_
 * and wakes every waiter. end trims the tail, waits, and rewrites the Info frame at audioStart_.
 */
#include "segmentedencoder.h"

#include "lameencoder.h"
#include "lameoptions.h"
#include "mpegframe.h"
#include "wholestreamtag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <lame/lame.h>
#include <limits>
#include <unistd.h>
#include <utility>

namespace varomel::convert {
namespace {

constexpr std::size_t chunkFrames = 4608;
constexpr std::size_t keepAll = std::numeric_limits<std::size_t>::max();

// lame fills tables shared by all its instances while it sets one up.
std::mutex lameSetUp;

struct Lame {
    lame_t handle = nullptr;
    ~Lame() {
        if (handle != nullptr)
            lame_close(handle);
    }
};

// The whole sequence from lame_init to lame_init_params runs under lameSetUp, not just the init.
std::expected<void, std::string> setUp(Lame& lame, const std::vector<std::string>& options,
                                       const decode::PcmFormat& format) {
    const std::vector<std::string_view> words(options.begin(), options.end());
    const std::lock_guard lock(lameSetUp);
    lame.handle = lame_init();
    if (lame.handle == nullptr)
        return std::unexpected("lame cannot start (out of memory)");
    if (auto applied = applyLameOptions(lame.handle, words); !applied)
        return applied;
    // ReplayGain would measure one segment: the whole file's header leaves it out.
    lame_set_findReplayGain(lame.handle, 0);
    lame_set_in_samplerate(lame.handle, static_cast<int>(format.rate));
    lame_set_num_channels(lame.handle, static_cast<int>(format.channels));
    lame_set_write_id3tag_automatic(lame.handle, 0);
    if (lame_init_params(lame.handle) < 0)
        return std::unexpected("lame cannot encode " + decode::describe(format) +
                               " at these settings");
    return {};
}

} // namespace

// Example with 765-frame segments at 1152 samples a frame: segment 1 is given samples 862848 to
// 1764864 (frames 749 to 1532). It drops 16 frames and keeps 765 of them, starting at output
// sample 881280.
struct SegmentedEncoder::Segment {
    std::size_t index = 0;
    std::uint64_t inputStart = 0; // the first sample frame it is given
    std::uint64_t inputEnd = 0;   // the first it is not given
    std::size_t preroll = 0;      // frames encoded and dropped before those kept
    std::size_t keep = 0;         // frames kept; keepAll for the last segment
    std::uint64_t ownStart = 0;   // the first sample frame of the stream's output it holds
    std::vector<float> pcm;       // interleaved, from inputStart
    bool dispatched = false;
    bool done = false;
    std::vector<LooseFrame> frames;       // the kept ones, once encoded
    std::vector<unsigned char> infoFrame; // the first segment's: lame's Xing/Info frame
    std::uint64_t encoded = 0;
};

std::expected<std::unique_ptr<SegmentedEncoder>, std::string>
SegmentedEncoder::open(const std::filesystem::path& mp3, std::span<const std::string_view> options,
                       std::size_t tagRoom, const SegmentPlan& plan) {
    // The options are checked before createMp3, so refused options leave no file made.
    Lame check; // the options are refused before any audio is decoded
    check.handle = lame_init();
    if (check.handle == nullptr)
        return std::unexpected("lame cannot start (out of memory)");
    if (auto applied = applyLameOptions(check.handle, options); !applied)
        return std::unexpected(applied.error());
    const auto file = createMp3(mp3, tagRoom);
    if (!file)
        return std::unexpected(file.error());
    return std::unique_ptr<SegmentedEncoder>(
        new SegmentedEncoder(file->file, mp3, file->audioStart,
                             std::vector<std::string>(options.begin(), options.end()), plan));
}

SegmentedEncoder::SegmentedEncoder(std::FILE* file, std::filesystem::path mp3,
                                   std::size_t audioStart, std::vector<std::string> options,
                                   const SegmentPlan& plan)
    : file_(file), mp3_(std::move(mp3)), audioStart_(audioStart), options_(std::move(options)),
      plan_(plan) {}

// The workers are stopped and joined before file_ closes, since a joining worker writes to it.
SegmentedEncoder::~SegmentedEncoder() {
    stopWorkers();
    if (file_ != nullptr)
        std::fclose(file_);
}

// The stop is asked for under the lock that a waiting worker checks it under, so that no
// worker misses it.
void SegmentedEncoder::stopWorkers() {
    {
        const std::lock_guard lock(mutex_);
        // Workers still running with segments open mean end was not reached, and that is recorded
        // as a failure.
        if (!failure_ && !workers_.empty() && !open_.empty())
            failure_ = "the encode was abandoned";
        for (std::jthread& worker : workers_)
            worker.request_stop();
    }
    changed_.notify_all();
    // This happens outside the lock, because a worker needs mutex_ to see the stop and return.
    workers_.clear(); // joins them
}

// Only the first reason is kept, and it is the one returned; serialOnly_ can only turn on.
std::unexpected<std::string> SegmentedEncoder::fail(std::string reason, bool serialOnly) {
    const std::lock_guard lock(mutex_);
    if (!failure_)
        failure_ = reason;
    serialOnly_ = serialOnly_ || serialOnly;
    changed_.notify_all();
    return std::unexpected(*failure_);
}

std::expected<void, std::string> SegmentedEncoder::start(const decode::PcmFormat& format) {
    format_ = format;
    // A throwaway lame, set up as a segment's would be, is read for the frame size, delay and VBR
    // mode that the cutting and the tag use.
    Lame probe;
    if (auto set = setUp(probe, options_, format); !set)
        return fail(set.error());
    // Resampling, and MPEG-2's half frames, would shift the segments' frames against each
    // other: those are left to the one encoder.
    if (lame_get_out_samplerate(probe.handle) != static_cast<int>(format.rate) ||
        lame_get_version(probe.handle) != 1)
        return fail("the format is for one encoder", true);
    frameSamples_ = static_cast<unsigned int>(lame_get_framesize(probe.handle));
    delay_ = static_cast<unsigned int>(lame_get_encoder_delay(probe.handle));
    variable_ = lame_get_VBR(probe.handle) != vbr_off;
    // Up to threads + 2 segments of float audio are held, each with an even share of memoryBudget.
    // At 44.1 kHz stereo (352800 bytes/s), 64 MiB and 2 threads allow 47.5 s, so 20 s stays. That
    // gives 20 × 44100 / 1152 = 765 frames, above the floor of 4 × (16 + 2) = 72.
    const double bytesPerSecond = double(format.rate) * format.channels * sizeof(float);
    const double seconds = std::min(plan_.segmentSeconds, double(plan_.memoryBudget) /
                                                              (plan_.threads + 2) / bytesPerSecond);
    plan_.segmentFrames =
        std::max<std::size_t>(4 * (plan_.prerollFrames + plan_.postrollFrames),
                              static_cast<std::size_t>(seconds * format.rate / frameSamples_));
    repacker_ = FrameRepacker(variable_);
    for (unsigned int i = 0; i < std::max(1u, plan_.threads); ++i)
        workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    return {};
}

// Opens the segments whose input starts at or before sample frame `frame`, each once there is
// room for it in the queue.
std::expected<void, std::string> SegmentedEncoder::openSegmentsUpTo(std::uint64_t frame) {
    for (;;) {
        const std::size_t s = nextIndex_;
        // Segment s keeps output from frame s × segmentFrames but is given input from
        // prerollFrames earlier. Segment 0 has nothing to pre-roll.
        const std::uint64_t first = s * plan_.segmentFrames;
        const std::size_t preroll = s == 0 ? 0 : plan_.prerollFrames;
        const std::uint64_t inputStart = (first - preroll) * frameSamples_;
        if (inputStart > frame)
            return {};
        std::unique_lock lock(mutex_);
        // The decoder blocks while threads + 2 segments are filling, queued, encoding or waiting
        // to join; a failure also ends the wait.
        changed_.wait(lock, [&] { return failure_ || open_.size() < plan_.threads + 2; });
        if (failure_)
            return std::unexpected(*failure_);
        auto segment = std::make_unique<Segment>();
        segment->index = s;
        segment->inputStart = inputStart;
        // The post-roll makes neighbours overlap: segment 0 runs to 883584 and segment 1 starts at
        // 862848, so 20736 samples go to both.
        segment->inputEnd = (first + plan_.segmentFrames + plan_.postrollFrames) * frameSamples_;
        segment->preroll = preroll;
        segment->keep = plan_.segmentFrames;
        segment->ownStart = first * frameSamples_;
        segment->pcm.reserve((segment->inputEnd - inputStart) * format_.channels);
        filling_.push_back(segment.get());
        open_.push_back(std::move(segment));
        ++nextIndex_;
    }
}

void SegmentedEncoder::dispatch(Segment& segment) {
    const std::lock_guard lock(mutex_);
    segment.dispatched = true;
    queue_.push_back(&segment);
    changed_.notify_all();
}

std::expected<void, std::string> SegmentedEncoder::samples(std::span<const float> samples) {
    const std::size_t frames = samples.size() / format_.channels;
    std::size_t done = 0;
    while (done < frames) {
        const std::uint64_t at = position_ + done;
        if (auto opened = openSegmentsUpTo(at); !opened)
            return opened;
        // Up to the next segment's start or a filling one's end, whichever comes first.
        std::uint64_t until = position_ + frames;
        const std::uint64_t next =
            (nextIndex_ * plan_.segmentFrames - plan_.prerollFrames) * frameSamples_;
        // Each run is one that every filling segment wants in full. It stops before the next
        // segment opens and at the first filling segment's end. The max keeps the run at least one
        // frame long.
        until = std::min(until, std::max(next, at + 1));
        for (const Segment* segment : filling_)
            until = std::min(until, segment->inputEnd);
        const std::size_t count = static_cast<std::size_t>(until - at);
        const auto piece = samples.subspan(done * format_.channels, count * format_.channels);
        for (Segment* segment : filling_)
            segment->pcm.insert(segment->pcm.end(), piece.begin(), piece.end());
        done += count;
        // Once dispatched, a segment's pcm is touched only by the worker that takes it.
        std::erase_if(filling_, [&](Segment* segment) {
            if (position_ + done < segment->inputEnd)
                return false;
            dispatch(*segment);
            return true;
        });
    }
    position_ += frames;
    const std::lock_guard lock(mutex_);
    if (failure_)
        return std::unexpected(*failure_);
    return {};
}

void SegmentedEncoder::work(std::stop_token stop) {
    for (;;) {
        Segment* segment = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty(); });
            if (stop.stop_requested())
                return;
            segment = queue_.front();
            queue_.pop_front();
        }
        // Encoding runs without the lock, so segments encode in parallel; only the queue, done and
        // the join are serialized.
        const auto encoded = encode(*segment);
        std::unique_lock lock(mutex_);
        if (!encoded && !failure_)
            failure_ = encoded.error();
        segment->done = true;
        lock.unlock();
        joinFinished();
    }
}

std::expected<void, std::string> SegmentedEncoder::encode(Segment& segment) const {
    Lame lame;
    if (auto set = setUp(lame, options_, format_); !set)
        return set;
    std::vector<unsigned char> stream;
    std::vector<float> left, right;
    const std::size_t frames = segment.pcm.size() / format_.channels;
    for (std::size_t first = 0; first < frames; first += chunkFrames) {
        const std::size_t count = std::min(chunkFrames, frames - first);
        left.resize(count);
        right.resize(count);
        splitChannels(segment.pcm, format_.channels, first, left, right);
        const std::size_t at = stream.size();
        // This leaves room for lame's worst case of 1.25 bytes per sample frame plus 7200,
        // appended in place to one buffer.
        stream.resize(at + count * 5 / 4 + 7200);
        const int bytes = lame_encode_buffer_float(lame.handle, left.data(), right.data(),
                                                   static_cast<int>(count), stream.data() + at,
                                                   static_cast<int>(stream.size() - at));
        if (bytes < 0)
            return std::unexpected("lame failed while encoding (error " + std::to_string(bytes) +
                                   ")");
        stream.resize(at + static_cast<std::size_t>(bytes));
    }
    std::vector<float>().swap(segment.pcm);
    const std::size_t at = stream.size();
    stream.resize(at + 7200);
    const int bytes = lame_encode_flush(lame.handle, stream.data() + at, 7200);
    if (bytes < 0)
        return std::unexpected("lame failed while encoding (error " + std::to_string(bytes) + ")");
    stream.resize(at + static_cast<std::size_t>(bytes));
    // Only segment 0's Info frame is kept, as the template that writeWholeStreamTag refills for
    // the whole stream.
    if (segment.index == 0) {
        segment.infoFrame.resize(LAME_MAXMP3BUFFER);
        const std::size_t size =
            lame_get_lametag_frame(lame.handle, segment.infoFrame.data(), segment.infoFrame.size());
        // lame returns the size it needs, without writing, when the buffer is too small. A size
        // over the buffer leaves infoFrame empty, and join then fails.
        segment.infoFrame.resize(size <= segment.infoFrame.size() ? size : 0);
    }
    auto taken = takeApart(stream, lame_get_bWriteVbrTag(lame.handle) != 0);
    if (!frames)
        return std::unexpected("lame's stream " + taken.error());
    segment.encoded = taken->size();
    // Kept frames run from preroll to preroll + keep, which is frames 16 through 780 for segment
    // 1. The last segment keeps everything after its pre-roll, flush included.
    if (taken->size() < segment.preroll ||
        (segment.keep != keepAll && taken->size() < segment.preroll + segment.keep))
        return std::unexpected("a segment gave fewer frames than it holds");
    const auto first = taken->begin() + static_cast<std::ptrdiff_t>(segment.preroll);
    const auto last =
        segment.keep == keepAll ? taken->end() : first + static_cast<std::ptrdiff_t>(segment.keep);
    segment.frames.assign(std::make_move_iterator(first), std::make_move_iterator(last));
    return {};
}

// Joins the segments that are done, in order, by whichever worker finds them so.
void SegmentedEncoder::joinFinished() {
    std::unique_lock lock(mutex_);
    // Only the oldest open segment may be joined, so the output follows segment order whichever
    // worker finishes first.
    while (!open_.empty() && open_.front()->done) {
        // After a failure, done segments are still popped. This frees queue room and lets end's
        // wait for an empty open_ finish.
        if (!failure_) {
            if (auto joined = join(*open_.front()); !joined && !failure_)
                failure_ = joined.error();
        }
        open_.pop_front();
        changed_.notify_all();
    }
}

std::expected<void, std::string> SegmentedEncoder::join(Segment& segment) {
    if (segment.index == 0) {
        if (segment.infoFrame.empty())
            return std::unexpected("lame wrote no Xing/Info frame");
        infoFrame_ = segment.infoFrame;
        if (auto written = write(infoFrame_); !written)
            return written;
    }
    for (const LooseFrame& frame : segment.frames) {
        // A constant bit rate frame the repacker cannot fit makes the whole encode one for the
        // serial encoder.
        if (!repacker_.append(frame)) {
            serialOnly_ = true;
            return std::unexpected("a constant bit rate frame does not fit at a seam");
        }
    }
    ++counts_.segments;
    counts_.encoded += segment.encoded;
    counts_.kept += segment.frames.size();
    std::vector<LooseFrame>().swap(segment.frames);
    // The repacker's settled bytes are written now and folded into the music CRC and byte count.
    // Those cover the audio after the Info frame.
    const auto finished = repacker_.takeFinished();
    musicCrc_ = crc16({reinterpret_cast<const char*>(finished.data()), finished.size()}, musicCrc_);
    audioBytes_ += finished.size();
    return write(finished);
}

std::expected<void, std::string> SegmentedEncoder::write(std::span<const unsigned char> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return std::unexpected("cannot write " + mp3_.string() + ": " + std::strerror(errno));
    return {};
}

std::expected<void, std::string> SegmentedEncoder::end() {
    const std::uint64_t total = position_;
    {
        std::unique_lock lock(mutex_);
        if (failure_)
            return std::unexpected(*failure_);
        // The segments whose frames hold none of the audio (their pre-roll only began) go;
        // the last one left ends with the file, and keeps all its frames.
        while (!open_.empty() && open_.back()->index > 0 &&
               open_.back()->ownStart >= total + delay_) {
            std::erase(filling_, open_.back().get());
            open_.pop_back();
        }
        // A last segment that was already sent off was cut to its fixed keep and cannot take the
        // tail.
        if (open_.empty() || open_.back()->dispatched) {
            serialOnly_ = true;
            return std::unexpected(failure_.emplace("the last segment was sent off whole"));
        }
        open_.back()->keep = keepAll;
    }
    // The remaining filling segments have all the input there will be, so they go to the workers
    // short.
    for (Segment* segment : filling_)
        dispatch(*segment);
    filling_.clear();
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || open_.empty(); });
        if (failure_)
            return std::unexpected(*failure_);
    }
    stopWorkers();
    const auto rest = repacker_.finish();
    musicCrc_ = crc16({reinterpret_cast<const char*>(rest.data()), rest.size()}, musicCrc_);
    audioBytes_ += rest.size();
    if (auto written = write(rest); !written)
        return fail(written.error());
    counts_.raised = repacker_.framesRaised();
    const std::uint64_t frames = repacker_.frameOffsets().size();
    // The frames must cover the audio plus the delay, and the padding must fit 12 bits. With total
    // 1750000 and delay 576, 1520 frames give 1751040 samples, so the padding is 464.
    if (frames * frameSamples_ < total + delay_ || frames * frameSamples_ - total - delay_ > 0xFFF)
        return fail("the joined stream's length is not the audio's");
    if (auto tag = writeWholeStreamTag(); !tag)
        return fail(tag.error());
    const int closed = std::fclose(std::exchange(file_, nullptr));
    if (closed != 0)
        return fail("cannot write " + mp3_.string() + ": " + std::strerror(errno));
    return {};
}

std::expected<void, std::string> SegmentedEncoder::writeWholeStreamTag() {
    StreamFacts facts;
    for (const std::uint64_t offset : repacker_.frameOffsets())
        facts.frameOffsets.push_back(infoFrame_.size() + offset);
    facts.streamBytes = infoFrame_.size() + audioBytes_;
    facts.musicCrc = musicCrc_;
    facts.delay = delay_;
    facts.padding =
        static_cast<unsigned int>(facts.frameOffsets.size() * frameSamples_ - position_ - delay_);
    const auto frame =
        readMpegFrame({reinterpret_cast<const char*>(infoFrame_.data()), infoFrame_.size()});
    if (!frame || !makeWholeStreamTag(infoFrame_, frame->tagOffset(), facts))
        return std::unexpected("lame's Xing/Info frame cannot be read");
    // stdio's buffer is flushed first, so no buffered write lands after the Info frame is
    // overwritten through the descriptor.
    if (std::fflush(file_) != 0 ||
        pwrite(fileno(file_), infoFrame_.data(), infoFrame_.size(),
               static_cast<off_t>(audioStart_)) != static_cast<ssize_t>(infoFrame_.size()))
        return std::unexpected("cannot write " + mp3_.string() + ": " + std::strerror(errno));
    return {};
}

} // namespace varomel::convert
