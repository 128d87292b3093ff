#pragma once

#include "downmix.h"
#include "streamkind.h"
#include "wavwriter.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varomel::decode {

// Decodes one Ogg audio stream packet by packet: first its header packets, then audio.
class PacketDecoder {
public:
    virtual ~PacketDecoder() = default;

    // Takes the next packet while the stream's headers are incomplete; false once they are
    // (the packet was not taken).
    virtual std::expected<bool, std::string> header(std::string_view packet) = 0;
    virtual PcmFormat format() const = 0;
    // The order of more than two channels, or nullopt where the stream defines none.
    virtual std::optional<ChannelOrder> channelOrder() const { return ChannelOrder::Vorbis; }
    // Frames at the start that the codec itself asks to drop (its decoder delay), which its
    // positions count.
    virtual std::uint64_t delay() const { return 0; }
    // Frames at the start by which the decoder lags behind the source, which the positions
    // do not count: dropped as well, so that the audio starts where the source started.
    virtual std::uint64_t latency() const { return 0; }
    // When the first page claims fewer samples than its packets decode to: true if the
    // difference is the encoder's delay, to drop (Speex); false if it is real audio, to keep
    // (Vorbis files from early encoders look like this, and the sound is there to be heard).
    virtual bool startGapIsDelay() const { return false; }
    // That delay where a stream's only page tells no start (its position marks the end): the
    // encoder's look-ahead, for codecs whose encoders count it so (Speex); else 0.
    virtual std::uint64_t encoderDelay() const { return 0; }
    // Appends the packet's audio, interleaved, to `pcm`: full scale is 1.0, and what lies
    // beyond it is kept.
    virtual std::expected<void, std::string> decode(std::string_view packet,
                                                    std::vector<float>& pcm) = 0;
};

std::unique_ptr<PacketDecoder> makeVorbisDecoder();
std::unique_ptr<PacketDecoder> makeOpusDecoder();
std::unique_ptr<PacketDecoder> makeSpeexDecoder();

} // namespace varomel::decode
