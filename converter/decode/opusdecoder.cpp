/*
 * Wraps libopus's multistream decoder as a PacketDecoder for Ogg Opus streams. header() hands the
 * first packet to readHead, which parses it and builds the libopus decoder. It then checks the
 * second packet as the comment header and takes no packet after those two. decode() relies on the
 * decoder readHead creates, so it may only run once that has succeeded. Output is always 48 kHz
 * float, whatever input rate the header records. The header's pre-skip goes out through delay()
 * for the caller to drop.
 */
#include "packetdecoder.h"

#include <array>
#include <opus/opus_multistream.h>

namespace varomel::decode {
namespace {

constexpr int opusRate = 48000;           // Opus always decodes at 48 kHz
// 5760 frames per channel, so a scratch buffer of this size takes any valid packet in one call.
constexpr int maxPacketFrames = 120 * 48; // 120 ms, the longest packet

// Bytes past the end read as 0, so a header cut short gives zero fields instead of a read out of
// bounds.
unsigned int byteAt(std::string_view bytes, std::size_t i) {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
}

class OpusDecoder : public PacketDecoder {
public:
    ~OpusDecoder() override {
        if (decoder_ != nullptr)
            opus_multistream_decoder_destroy(decoder_);
    }

    std::expected<bool, std::string> header(std::string_view packet) override {
        if (headers_ == 2)
            return false;
        // The post-increment sends the first packet to readHead and checks the second as the
        // comment header. A third call sees 2 and returns false without taking its packet.
        if (headers_++ == 0)
            return readHead(packet);
        if (!packet.starts_with("OpusTags"))
            return std::unexpected("has a damaged Opus comment header");
        return true;
    }

    PcmFormat format() const override { return {opusRate, channels_}; }
    std::uint64_t delay() const override { return preSkip_; }
    // Family 1 orders its channels as Vorbis does; the others (ambisonics, family 255's
    // channels without a meaning) have no stereo mix of their own.
    std::optional<ChannelOrder> channelOrder() const override {
        return family_ == 1 ? std::optional(ChannelOrder::Vorbis) : std::nullopt;
    }

    std::expected<void, std::string> decode(std::string_view packet,
                                            std::vector<float>& pcm) override {
        frames_.resize(static_cast<std::size_t>(maxPacketFrames) * channels_);
        const int got = opus_multistream_decode_float(
            decoder_, reinterpret_cast<const unsigned char*>(packet.data()),
            static_cast<opus_int32>(packet.size()), frames_.data(), maxPacketFrames, 0);
        if (got < 0)
            return std::unexpected(std::string("has an Opus packet that cannot be decoded (") +
                                   opus_strerror(got) + ")");
        // got counts frames per channel, so a 20 ms stereo packet returns 960 and appends 1920
        // interleaved floats.
        pcm.insert(pcm.end(), frames_.begin(),
                   frames_.begin() + static_cast<std::ptrdiff_t>(got * channels_));
        return {};
    }

private:
    // The identification header: version, channels, pre-skip, input rate, gain, mapping.
    std::expected<bool, std::string> readHead(std::string_view head) {
        if (head.size() < 19 || !head.starts_with("OpusHead"))
            return std::unexpected("has a damaged Opus identification header");
        channels_ = byteAt(head, 9);
        // Pre-skip is a little-endian 16-bit count: bytes 0x38 and 0x01 give 0x138, which is 312
        // frames.
        preSkip_ = byteAt(head, 10) | byteAt(head, 11) << 8;
        // The output gain is a signed little-endian Q7.8 dB value, the unit OPUS_SET_GAIN takes,
        // so it is passed on without scaling.
        const auto gain = static_cast<std::int16_t>(byteAt(head, 16) | byteAt(head, 17) << 8);
        const unsigned int family = byteAt(head, 18);
        family_ = family;
        int streams = 1;
        int coupled = channels_ > 1 ? 1 : 0;
        std::array<unsigned char, 255> mapping{0, 1};
        // Family 0 carries no mapping table: one stream, coupled when stereo, with channels 0 and
        // 1 in order. Other families read the stream count, the coupled count and one mapping byte
        // per channel from byte 19 on.
        if (family != 0) {
            streams = static_cast<int>(byteAt(head, 19));
            coupled = static_cast<int>(byteAt(head, 20));
            for (std::size_t c = 0; c < channels_ && c < mapping.size(); ++c)
                mapping[c] = static_cast<unsigned char>(byteAt(head, 21 + c));
        }
        int error = OPUS_OK;
        decoder_ = opus_multistream_decoder_create(opusRate, static_cast<int>(channels_), streams,
                                                   coupled, mapping.data(), &error);
        if (error != OPUS_OK || decoder_ == nullptr)
            return std::unexpected(std::string("has an Opus header that libopus refuses (") +
                                   opus_strerror(error) + ")");
        opus_multistream_decoder_ctl(decoder_, OPUS_SET_GAIN(gain));
        return true;
    }

    OpusMSDecoder* decoder_ = nullptr;
    std::vector<float> frames_;
    unsigned int channels_ = 0;
    std::uint64_t preSkip_ = 0;
    unsigned int family_ = 0;
    int headers_ = 0;
};

} // namespace

std::unique_ptr<PacketDecoder> makeOpusDecoder() {
    return std::make_unique<OpusDecoder>();
}

} // namespace varomel::decode
