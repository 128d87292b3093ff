/*
 * Splits a lame-written Layer III stream into frames with their main data pulled out of the bit
 * reservoir, and rebuilds one stream from such frames with a new reservoir. takeApart keeps every
 * frame's data bytes in one growing buffer and cuts each frame's main data from it through
 * main_data_begin. FrameRepacker keeps unsettled bytes in pending_, whose first byte sits at
 * stream offset base_, while free_ lists the unused data bytes of earlier frames, oldest first;
 * later frames fill these before their own. Bytes before the oldest free span can no longer change
 * and move to finished_; finish must come after the last append.
 */
#include "framerepacker.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace varomel::convert {
namespace {

// Bytes ahead of the main data: the header, any CRC and the side information.
std::size_t headSize(const MpegFrame& frame) {
    return sideInfoOffset(frame) + frame.sideInfoSize();
}

// The frame's size at another bit rate index, without padding.
std::size_t sizeAt(const MpegFrame& frame, unsigned int index) {
    return frameSize(frame.versionBits, kbpsOf(frame.versionBits, index), frame.rate);
}

} // namespace

std::expected<std::vector<LooseFrame>, std::string> takeApart(std::span<const unsigned char> stream,
                                                              bool withInfoFrame) {
    std::vector<LooseFrame> frames;
    std::vector<unsigned char> reservoir; // every frame's data bytes so far, in order
    std::size_t at = 0;
    bool first = withInfoFrame;
    while (at < stream.size()) {
        const auto bytes = stream.subspan(at);
        const auto frame = readMpegFrame(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!frame || frame->size < headSize(*frame))
            return std::unexpected("holds bytes that are no MPEG Layer III frame");
        const auto whole = bytes.first(frame->size);
        at += frame->size;
        // Only the first frame can be skipped, since first is cleared on the first pass.
        if (std::exchange(first, false))
            continue;
        const std::size_t head = headSize(*frame);
        const MainData data = readMainData(*frame, whole);
        // main_data_begin counts back from this point, the end of the earlier frames' data bytes.
        const std::size_t own = reservoir.size();
        reservoir.insert(reservoir.end(), whole.begin() + static_cast<std::ptrdiff_t>(head),
                         whole.end());
        // The data must start within bytes already seen and end within those added so far.
        // Example: own 300, begin 200, 150 bytes of data gives 250, which this frame's bytes must
        // reach.
        if (data.begin > own || own - data.begin + data.bytes() > reservoir.size())
            return std::unexpected("has a frame whose main data lies outside the stream");
        const auto start = reservoir.begin() + static_cast<std::ptrdiff_t>(own - data.begin);
        frames.push_back({*frame,
                          {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(head)},
                          {start, start + static_cast<std::ptrdiff_t>(data.bytes())}});
    }
    return frames;
}

std::size_t FrameRepacker::reservoir() const {
    std::size_t total = 0;
    for (const Span& span : free_)
        total += span.size;
    return total;
}

// Bytes of the reservoir further back than main_data_begin can reach stay unused (zero).
void FrameRepacker::dropReservoirBeyond(std::size_t limit) {
    std::size_t total = reservoir();
    while (total > limit) {
        Span& oldest = free_.front();
        const std::size_t drop = std::min(oldest.size, total - limit);
        oldest.at += drop;
        oldest.size -= drop;
        total -= drop;
        if (oldest.size == 0)
            free_.pop_front();
    }
}

bool FrameRepacker::append(const LooseFrame& loose) {
    const MpegFrame& frame = loose.frame;
    // Trimming first keeps the begin written below within what main_data_begin can hold.
    dropReservoirBeyond(maxMainDataBegin(frame));
    const std::size_t begin = reservoir();
    const std::size_t head = loose.head.size();
    unsigned int index = frame.bitrateIndex;
    std::size_t size = frame.size;
    // The data must fit the free reservoir plus this frame's data room. Example: begin 100, size
    // 418, head 36 leaves 482 bytes, so 500 bytes of data needs a higher index.
    while (loose.mainData.size() > begin + (size - head)) {
        if (!variable_ || ++index >= 15)
            return false;
        size = sizeAt(frame, index); // a raised frame has no padding byte
    }
    if (index != frame.bitrateIndex)
        ++raised_;
    // Offsets are absolute stream positions, not positions in pending_.
    const std::uint64_t start = base_ + pending_.size();
    offsets_.push_back(start);
    pending_.insert(pending_.end(), loose.head.begin(), loose.head.end());
    pending_.resize(pending_.size() + (size - head), 0);
    std::span<unsigned char> written(pending_.data() + (start - base_), size);
    // In the header's third byte this keeps the sample rate and private bits, puts in the new
    // index and clears the padding bit.
    if (index != frame.bitrateIndex)
        written[2] = static_cast<unsigned char>((index << 4) | (written[2] & 0x0D));
    writeMainDataBegin(frame, written, begin);
    // The data goes into the reservoir first, oldest bytes first, then into the frame.
    std::size_t copied = 0;
    while (copied < loose.mainData.size() && !free_.empty()) {
        Span& span = free_.front();
        const std::size_t n = std::min(span.size, loose.mainData.size() - copied);
        std::copy_n(loose.mainData.begin() + static_cast<std::ptrdiff_t>(copied), n,
                    pending_.begin() + static_cast<std::ptrdiff_t>(span.at - base_));
        copied += n;
        span.at += n;
        span.size -= n;
        if (span.size == 0)
            free_.pop_front();
    }
    const std::uint64_t data = start + head;
    std::copy(loose.mainData.begin() + static_cast<std::ptrdiff_t>(copied), loose.mainData.end(),
              pending_.begin() + static_cast<std::ptrdiff_t>(data - base_));
    const std::size_t used = loose.mainData.size() - copied;
    // Whatever this frame's data leaves unused becomes reservoir for later frames.
    if (used < size - head)
        free_.push_back({data + used, size - head - used});
    // No later frame can write before the oldest free byte, so everything ahead of it is final.
    release(free_.empty() ? start + size : free_.front().at);
    return true;
}

void FrameRepacker::release(std::uint64_t upTo) {
    const auto count = static_cast<std::ptrdiff_t>(upTo - base_);
    finished_.insert(finished_.end(), pending_.begin(), pending_.begin() + count);
    pending_.erase(pending_.begin(), pending_.begin() + count);
    base_ = upTo;
}

std::vector<unsigned char> FrameRepacker::takeFinished() {
    return std::exchange(finished_, {});
}

std::vector<unsigned char> FrameRepacker::finish() {
    // Clearing free_ leaves unfilled reservoir bytes as the zeros that resize wrote.
    free_.clear();
    release(base_ + pending_.size());
    return takeFinished();
}

} // namespace varomel::convert
