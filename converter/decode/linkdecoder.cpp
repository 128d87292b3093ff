#include "linkdecoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <utility>

namespace varomel::decode {
namespace {

// Audio waits in memory only until the next position says whether the stream ends there,
// as its last position may cut the encoder's padding off the last page. A stream whose
// positions are missing would keep it waiting to its end: beyond `maxHeldFrames` the oldest
// is written out, keeping `keptFrames`, more than any encoder pads.
constexpr std::size_t maxHeldFrames = std::size_t{1} << 16;
constexpr std::size_t keptFrames = std::size_t{1} << 15;

} // namespace

LinkDecoder::LinkDecoder(PacketDecoder& decoder, WavWriter& out, bool checkLength,
                         std::string prefix)
    : decoder_(decoder), out_(out), checkLength_(checkLength), prefix_(std::move(prefix)),
      channels_(decoder.format().channels), dropped_(decoder.delay() + decoder.latency()),
      toSkip_(dropped_) {}

std::expected<void, std::string> LinkDecoder::audio(const container::OggPacket& packet) {
    const std::size_t before = held_.size();
    if (const auto decoded = decoder_.decode(packet.bytes, held_); !decoded)
        return std::unexpected(prefix_ + decoded.error());
    decoded_ += (held_.size() - before) / channels_;
    const std::size_t heldFrames = held_.size() / channels_;
    // -1: no packet ends on this page; other negative numbers are damage, and the codecs'
    // own decoders pass over them alike.
    if (packet.granule < 0)
        return heldFrames > maxHeldFrames ? write(heldFrames - keptFrames)
                                          : std::expected<void, std::string>{};
    if (!start_)
        findStart(packet.granule, packet.last);
    if (packet.last)
        return end(packet.granule, (held_.size() - before) / channels_);
    lastPosition_ = packet.granule;
    return write(heldFrames);
}

// A stream cut from a longer one starts at a later position; the first page may also claim
// fewer samples than its packets hold. On the stream's only page the position marks its end.
// On a Speex stream's only page, the encoder's look-ahead is the gap, as far as the page
// holds more than its position declares.
void LinkDecoder::findStart(std::int64_t granule, bool last) {
    const std::int64_t start = granule - static_cast<std::int64_t>(decoded_);
    start_ = last ? 0 : start;
    if (last && start < 0 && written_ == 0) {
        const std::uint64_t gap =
            std::min(decoder_.encoderDelay(), static_cast<std::uint64_t>(-start));
        dropped_ += gap;
        toSkip_ += gap;
    }
    // The gap can be dropped as the codec's delay only while none of it has been written.
    if (!last && start < 0 && decoder_.startGapIsDelay() && written_ == 0) {
        dropped_ += static_cast<std::uint64_t>(-start);
        toSkip_ += static_cast<std::uint64_t>(-start);
        start_ = 0;
    }
}

// The last position may cut the encoder's padding off the last packet, and no more: the
// codecs' own decoders trim no further, and audio of earlier packets is never padding. Some
// old encoders wrote positions that run low after the first audio page, so that the last one
// declares less than the pages hold: then all of it is kept, as players play it, with a note.
// Only less audio than declared means that some is missing; a decoder's latency, dropped at
// the start, may leave the end short by as much, where the encoder padded less.
std::expected<void, std::string> LinkDecoder::end(std::int64_t lastGranule,
                                                  std::size_t lastPacketFrames) {
    ended_ = true;
    const std::optional<std::int64_t> declared = declaredAt(lastGranule);
    if (!declared && checkLength_)
        return std::unexpected(outOfRange(lastGranule));
    const std::uint64_t total = got(decoded_);
    const std::size_t heldFrames = held_.size() / channels_;
    const std::size_t trimmable = std::min<std::uint64_t>(
        lastPacketFrames, heldFrames - std::min<std::uint64_t>(toSkip_, heldFrames));
    if (declared && std::cmp_greater(total, *declared)) {
        // Modular arithmetic: a negative declaration gives its true distance from `total`.
        const std::uint64_t excess = total - static_cast<std::uint64_t>(*declared);
        if (excess <= trimmable) { // the encoder padded the last packet
            held_.resize((heldFrames - excess) * channels_);
            return write(heldFrames - excess);
        }
        overrun_ = prefix_ + "decodes to " + samplesText(total) + ", more than the " +
                   framesText(*declared) + " its last position declares: its positions run " +
                   "low, and all of its audio is kept";
    }
    if (checkLength_ && std::cmp_less(total + decoder_.latency(), *declared))
        return std::unexpected(mismatch(total, *declared));
    return write(heldFrames);
}

std::expected<void, std::string> LinkDecoder::finish(std::vector<std::string>& notes) {
    if (ended_) {
        if (overrun_)
            notes.push_back(*overrun_);
        return {};
    }
    ended_ = true;
    if (auto written = write(held_.size() / channels_); !written)
        return written;
    const std::uint64_t total = got(decoded_);
    // What the last position that was given declares is still a length the audio must reach.
    if (lastPosition_ && checkLength_) {
        const std::optional<std::int64_t> declared = declaredAt(*lastPosition_);
        if (!declared)
            return std::unexpected(outOfRange(*lastPosition_));
        if (std::cmp_less(total + decoder_.latency(), *declared))
            return std::unexpected(mismatch(total, *declared));
    }
    notes.push_back(prefix_ + "gives no position on its last page, so its length could not be " +
                    "checked: all " + samplesText(total) + " it holds are kept");
    return {};
}

// Writes out the oldest `frames` held, less what is still to be dropped at the start.
std::expected<void, std::string> LinkDecoder::write(std::size_t frames) {
    const std::size_t skip = std::min<std::uint64_t>(toSkip_, frames);
    toSkip_ -= skip;
    const auto kept = std::span(held_).subspan(skip * channels_, (frames - skip) * channels_);
    const auto written = out_.write(kept);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(frames * channels_));
    written_ += frames;
    return written;
}

// The length a position declares, or nullopt when it lies beyond any a file can hold.
std::optional<std::int64_t> LinkDecoder::declaredAt(std::int64_t granule) const {
    std::int64_t length = 0;
    if (__builtin_sub_overflow(granule, *start_, &length) ||
        __builtin_sub_overflow(length, static_cast<std::int64_t>(decoder_.delay()), &length))
        return std::nullopt;
    return length;
}

std::uint64_t LinkDecoder::got(std::uint64_t decoded) const {
    return decoded - std::min(decoded, dropped_);
}

// "65.313 s"
std::string LinkDecoder::secondsText(double frames) const {
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.3f s", frames / decoder_.format().rate);
    return seconds.data();
}

// "2880320 samples (65.313 s)"
std::string LinkDecoder::samplesText(std::uint64_t frames) const {
    return std::to_string(frames) + " samples (" + secondsText(static_cast<double>(frames)) + ")";
}

// "2873613 (65.161 s)", which may be negative
std::string LinkDecoder::framesText(std::int64_t frames) const {
    return std::to_string(frames) + " (" + secondsText(static_cast<double>(frames)) + ")";
}

std::string LinkDecoder::mismatch(std::uint64_t got, std::int64_t declared) const {
    return prefix_ + "decodes to " + samplesText(got) + " but its stream declares " +
           framesText(declared) + ": part of its audio is missing or damaged";
}

std::string LinkDecoder::outOfRange(std::int64_t granule) const {
    return prefix_ + "is damaged: its granule position " + std::to_string(granule) +
           " lies beyond any length a stream can have";
}

} // namespace varomel::decode
