/*
 * Wraps libspeex as a PacketDecoder for Ogg Speex streams. The first header packet sets up the
 * decoder state and reads its frame size and the decoder's and encoder's look-ahead. It also
 * installs the in-band stereo handler, which decode() needs for stereo streams. The comment packet
 * and any extra headers the first one declares are then taken unread. decode() splits each packet
 * into up to frames_per_packet frames of frameSize_ samples each and scales the 16-bit output to
 * float. startGapIsDelay, latency and encoderDelay tell the caller how many leading frames to
 * drop.
 */
#include "packetdecoder.h"

#include <algorithm>
#include <speex/speex.h>
#include <speex/speex_callbacks.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

namespace varomel::decode {
namespace {

class SpeexDecoder : public PacketDecoder {
public:
    SpeexDecoder() { speex_bits_init(&bits_); }
    ~SpeexDecoder() override {
        if (state_ != nullptr)
            speex_decoder_destroy(state_);
        speex_bits_destroy(&bits_);
    }

    std::expected<bool, std::string> header(std::string_view packet) override {
        if (headersLeft_ == 0)
            return false;
        // Decremented before readHeader, which then sets the count afresh. After the first header,
        // one comment header plus extra_headers remain, so with 2 extras three more packets are
        // taken.
        --headersLeft_;
        if (state_ == nullptr)
            return readHeader(packet);
        return true; // the comments, then any extra headers
    }

    PcmFormat format() const override { return {rate_, channels_}; }
    bool startGapIsDelay() const override { return true; }
    std::uint64_t latency() const override { return static_cast<std::uint64_t>(lookahead_); }
    std::uint64_t encoderDelay() const override {
        return static_cast<std::uint64_t>(encoderLookahead_);
    }

    std::expected<void, std::string> decode(std::string_view packet,
                                            std::vector<float>& pcm) override {
        speex_bits_read_from(&bits_, const_cast<char*>(packet.data()),
                             static_cast<int>(packet.size()));
        // With wideband's 320-sample frame and 2 frames per packet, a mono packet appends 640
        // floats.
        for (int i = 0; i < framesPerPacket_; ++i) {
            const int result = speex_decode_int(state_, &bits_, frame_.data());
            if (result == -1)
                break; // the packet holds fewer frames: the rest was padding
            // A negative count of bits left means the frame read past the end of the packet.
            if (result != 0 || speex_bits_remaining(&bits_) < 0)
                return std::unexpected("has a Speex packet that cannot be decoded");
            // The frame arrives as frameSize_ mono samples and is expanded in place to twice as
            // many interleaved ones. This is why frame_ holds two frames' worth.
            if (channels_ == 2)
                speex_decode_stereo_int(frame_.data(), frameSize_, &stereo_);
            // Speex decodes 16-bit speech: those samples, at full scale 1.0.
            for (std::size_t i = 0; i < static_cast<std::size_t>(frameSize_) * channels_; ++i)
                pcm.push_back(static_cast<float>(frame_[i]) / 32768.0f);
        }
        return {};
    }

private:
    std::expected<bool, std::string> readHeader(std::string_view packet) {
        SpeexHeader* header = speex_packet_to_header(const_cast<char*>(packet.data()),
                                                     static_cast<int>(packet.size()));
        // The mode is checked before speex_lib_get_mode indexes by it, so a header with an unknown
        // mode fails here.
        if (header == nullptr || header->mode < 0 || header->mode >= SPEEX_NB_MODES) {
            speex_header_free(header);
            return std::unexpected("has a damaged Speex header");
        }
        rate_ = static_cast<unsigned int>(header->rate);
        channels_ = static_cast<unsigned int>(header->nb_channels);
        // At least one frame per packet, so a count of 0 or less still lets decode() read a frame.
        framesPerPacket_ = header->frames_per_packet > 0 ? header->frames_per_packet : 1;
        headersLeft_ = 1 + std::max(header->extra_headers, 0);
        const SpeexMode* mode = speex_lib_get_mode(header->mode);
        state_ = speex_decoder_init(mode);
        speex_header_free(header);
        int enhance = 1;
        speex_decoder_ctl(state_, SPEEX_SET_ENH, &enhance);
        speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frameSize_);
        // The decoder's own look-ahead (40 samples at 8 kHz, 80 at 16 kHz): its output lags
        // the source by as much, beyond the encoder's delay that the positions account for.
        speex_decoder_ctl(state_, SPEEX_GET_LOOKAHEAD, &lookahead_);
        // Kept non-negative so that the cast to an unsigned count in latency() cannot turn it into
        // a huge number.
        lookahead_ = std::max(lookahead_, 0);
        // The encoder's look-ahead, which speexenc leaves out of the positions.
        if (void* encoder = speex_encoder_init(mode)) {
            speex_encoder_ctl(encoder, SPEEX_GET_LOOKAHEAD, &encoderLookahead_);
            speex_encoder_destroy(encoder);
        }
        encoderLookahead_ = std::max(encoderLookahead_, 0);
        frame_.resize(static_cast<std::size_t>(frameSize_) * 2); // room for stereo
        auto rate = static_cast<spx_int32_t>(rate_);
        speex_decoder_ctl(state_, SPEEX_SET_SAMPLING_RATE, &rate);
        // Stereo comes as mono plus in-band stereo parameters, which this callback reads.
        callback_.callback_id = SPEEX_INBAND_STEREO;
        callback_.func = speex_std_stereo_request_handler;
        callback_.data = &stereo_;
        speex_decoder_ctl(state_, SPEEX_SET_HANDLER, &callback_);
        return true;
    }

    SpeexBits bits_{};
    void* state_ = nullptr;
    SpeexStereoState stereo_ = SPEEX_STEREO_STATE_INIT;
    SpeexCallback callback_{};
    unsigned int rate_ = 0;
    unsigned int channels_ = 1;
    int framesPerPacket_ = 1;
    int frameSize_ = 0;
    int lookahead_ = 0;
    int encoderLookahead_ = 0;
    std::vector<spx_int16_t> frame_; // one decoded frame
    int headersLeft_ = 2;
};

} // namespace

std::unique_ptr<PacketDecoder> makeSpeexDecoder() {
    return std::make_unique<SpeexDecoder>();
}

} // namespace varomel::decode
