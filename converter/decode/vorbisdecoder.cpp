/*
 * Wraps libvorbis as a PacketDecoder. header() feeds the identification, comment and setup
 * packets, in that order, to vorbis_synthesis_headerin. After the third it initialises the
 * synthesis and block state, so decode() may only run after that. Each audio packet is synthesised
 * into the DSP state, and whatever PCM libvorbis has ready is interleaved into the caller's
 * vector. A call may therefore append nothing, as for the first audio packet, whose output waits
 * for the next block's overlap. The inherited defaults apply: Vorbis channel order, no delay, and
 * a start gap that is kept.
 */
#include "packetdecoder.h"

#include <vorbis/codec.h>

namespace varomel::decode {
namespace {

// libvorbis wants a mutable ogg_packet; it only reads the bytes.
ogg_packet asPacket(std::string_view bytes, bool first) {
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    packet.bytes = static_cast<long>(bytes.size());
    // Only the first header packet is marked as beginning of stream; libvorbis refuses an
    // identification header without that flag.
    packet.b_o_s = first ? 1 : 0;
    return packet;
}

class VorbisDecoder : public PacketDecoder {
public:
    VorbisDecoder() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisDecoder() override {
        // The DSP and block state exist only once the third header has been accepted, so they are
        // cleared only then.
        if (ready_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }

    std::expected<bool, std::string> header(std::string_view bytes) override {
        if (headers_ == 3)
            return false;
        ogg_packet packet = asPacket(bytes, headers_ == 0);
        if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0)
            return std::unexpected("has a damaged Vorbis header (packet " +
                                   std::to_string(headers_ + 1) + ")");
        if (++headers_ == 3) {
            if (vorbis_synthesis_init(&dsp_, &info_) != 0 || vorbis_block_init(&dsp_, &block_) != 0)
                return std::unexpected("has Vorbis headers that libvorbis cannot use");
            ready_ = true;
        }
        return true;
    }

    PcmFormat format() const override {
        return {static_cast<unsigned int>(info_.rate), static_cast<unsigned int>(info_.channels)};
    }

    std::expected<void, std::string> decode(std::string_view bytes,
                                            std::vector<float>& pcm) override {
        ogg_packet packet = asPacket(bytes, false);
        // A packet libvorbis cannot read is skipped by the reference decoder too; the length
        // check then reports the audio it lacks.
        if (vorbis_synthesis(&block_, &packet) == 0)
            vorbis_synthesis_blockin(&dsp_, &block_);
        float** channels = nullptr;
        int frames = 0;
        // pcmout reports the frames per channel that are ready. read() marks them consumed, so the
        // loop ends once everything ready has been appended.
        while ((frames = vorbis_synthesis_pcmout(&dsp_, &channels)) > 0) {
            interleave(channels, static_cast<std::size_t>(frames), pcm);
            vorbis_synthesis_read(&dsp_, frames);
        }
        return {};
    }

private:
    void interleave(float* const* channels, std::size_t frames, std::vector<float>& pcm) {
        const auto count = static_cast<std::size_t>(info_.channels);
        const std::size_t base = pcm.size();
        pcm.resize(base + frames * count);
        for (std::size_t c = 0; c < count; ++c) {
            const float* samples = channels[c];
            // Planar to interleaved: channel c's sample i lands at base + i × count + c, so stereo
            // comes out as L0 R0 L1 R1.
            float* to = pcm.data() + base + c;
            for (std::size_t i = 0; i < frames; ++i)
                to[i * count] = samples[i];
        }
    }

    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    int headers_ = 0;
    bool ready_ = false;
};

} // namespace

std::unique_ptr<PacketDecoder> makeVorbisDecoder() {
    return std::make_unique<VorbisDecoder>();
}

} // namespace varomel::decode
