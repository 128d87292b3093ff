#include "linkdecoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace varomel::decode {

LinkDecoder::LinkDecoder(PacketDecoder& decoder, WavWriter& out, bool checkLength,
                         std::string prefix)
    : decoder_(decoder), out_(out), checkLength_(checkLength), prefix_(std::move(prefix)),
      channels_(decoder.format().channels), dropped_(decoder.delay()), toSkip_(dropped_) {}

std::expected<void, std::string> LinkDecoder::audio(const container::OggPacket& packet) {
    const std::size_t before = pending_.size();
    if (const auto decoded = decoder_.decode(packet.bytes, pending_); !decoded)
        return std::unexpected(prefix_ + decoded.error());
    decoded_ += (pending_.size() - before) / channels_;
    if (packet.granule < 0)
        return {};
    if (!start_)
        findStart(packet);
    if (packet.last)
        return end(packet.granule);
    return flush();
}

// A stream cut from a longer one starts at a later position; the first page may also claim
// fewer samples than its packets hold. On the stream's only page the position marks its end.
void LinkDecoder::findStart(const container::OggPacket& packet) {
    const std::int64_t start = packet.granule - static_cast<std::int64_t>(decoded_);
    start_ = packet.last ? 0 : start;
    if (!packet.last && start < 0 && decoder_.startGapIsDelay()) {
        dropped_ += static_cast<std::uint64_t>(-start);
        toSkip_ += static_cast<std::uint64_t>(-start);
        start_ = 0;
    }
}

std::expected<void, std::string> LinkDecoder::end(std::int64_t lastGranule) {
    const std::int64_t declared =
        lastGranule - *start_ - static_cast<std::int64_t>(decoder_.delay());
    const std::uint64_t got = decoded_ - std::min(decoded_, dropped_);
    if (std::cmp_greater(got, declared)) {
        // The encoder padded the last packet: the last page says where the audio ends.
        const std::uint64_t excess =
            got - static_cast<std::uint64_t>(std::max<std::int64_t>(declared, 0));
        const std::size_t pendingFrames = pending_.size() / channels_;
        if (excess <= pendingFrames)
            pending_.resize((pendingFrames - excess) * channels_);
        else if (checkLength_)
            return std::unexpected(mismatch(got, declared));
    } else if (std::cmp_less(got, declared) && checkLength_) {
        return std::unexpected(mismatch(got, declared));
    }
    return flush();
}

std::expected<void, std::string> LinkDecoder::flush() {
    const std::size_t skip = std::min<std::size_t>(toSkip_, pending_.size() / channels_);
    toSkip_ -= skip;
    const auto written = out_.write(std::span(pending_).subspan(skip * channels_));
    pending_.clear();
    return written;
}

std::string LinkDecoder::mismatch(std::uint64_t got, std::int64_t declared) const {
    const auto seconds = [&](double frames) {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%.3f s", frames / decoder_.format().rate);
        return std::string(text.data());
    };
    return prefix_ + "decodes to " + std::to_string(got) + " samples (" +
           seconds(static_cast<double>(got)) + ") but its stream declares " +
           std::to_string(declared) + " (" + seconds(static_cast<double>(declared)) +
           "): part of its audio is missing or damaged";
}

} // namespace varomel::decode
