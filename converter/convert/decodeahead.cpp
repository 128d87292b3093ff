/*
 * samples() copies each block into a bounded deque and returns, and the thread started by start()
 * passes the blocks to the target in order. A single condition variable wakes both sides: the
 * decoder waits for room or a failure, the encoder for a block or for closing. end() joins the
 * thread, which first drains whatever is queued.
 */
#include "decodeahead.h"

namespace varomel::convert {

DecodeAhead::~DecodeAhead() {
    stop();
}

void DecodeAhead::stop() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (encoder_.joinable())
        encoder_.join();
}

std::expected<void, std::string> DecodeAhead::start(const decode::PcmFormat& format) {
    if (auto started = target_.start(format); !started)
        return started;
    encoder_ = std::thread([this] { encode(); });
    return {};
}

std::expected<void, std::string> DecodeAhead::samples(std::span<const float> samples) {
    std::unique_lock lock(mutex_);
    // A failure clears the queue and wakes this wait, so the decoder is never left blocked.
    changed_.wait(lock, [&] { return failure_ || blocks_.size() < maxBlocks_; });
    if (failure_)
        return std::unexpected(*failure_);
    blocks_.emplace_back(samples.begin(), samples.end());
    changed_.notify_all();
    return {};
}

// The encoder's thread: the blocks in order until the decoder is done, or the target fails.
void DecodeAhead::encode() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closing_ || !blocks_.empty(); });
        // Only an empty queue ends the thread, so blocks queued before closing still reach the
        // target.
        if (blocks_.empty())
            return;
        std::vector<float> block = std::move(blocks_.front());
        blocks_.pop_front();
        changed_.notify_all();
        // Unlocked while encoding, so the decoder can keep queuing.
        lock.unlock();
        auto encoded = target_.samples(block);
        lock.lock();
        if (!encoded) {
            failure_ = encoded.error();
            blocks_.clear();
            changed_.notify_all();
            return;
        }
    }
}

std::expected<void, std::string> DecodeAhead::end() {
    stop();
    // Read after the join, once the thread can no longer write it.
    if (failure_)
        return std::unexpected(*failure_);
    return target_.end();
}

} // namespace varomel::convert
