/*
 * Drives libFLAC over bytes from a FlacBytes callback. libFLAC's four callbacks share one Session,
 * passed as the client data pointer. Metadata is processed first, so STREAMINFO's format reaches
 * `begin` before any frame. Each frame is then converted to interleaved floats and written. Any
 * error a callback records stops decoding, and that message is reported ahead of libFLAC's own
 * state. Finishing the decoder checks the MD5 signature.
 */
#include "flacdecoder.h"

#include <cmath>
#include <FLAC/stream_decoder.h>
#include <memory>
#include <vector>

namespace varomel::decode {
namespace {

struct Session {
    const FlacBytes& bytes;
    WavWriter& out;
    const std::function<std::expected<void, std::string>(const PcmFormat&)>& begin;
    FlacResult result;
    // noteError keeps an earlier error rather than replace it.
    std::optional<std::string> error; // the first thing that went wrong
    std::vector<float> pcm;
};

FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        std::size_t* size, void* data) {
    auto& session = *static_cast<Session*>(data);
    const auto got = session.bytes(reinterpret_cast<char*>(buffer), *size);
    if (!got) {
        session.error = got.error();
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *size = *got;
    // A read of zero bytes tells libFLAC the stream has ended.
    return *got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                     : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Full scale at 1.0: exact for every depth FLAC has (up to 32 bits, the float's 24 bits of
// precision), so that 24-bit audio keeps its resolution on its way to the encoder.
float toFloat(FLAC__int32 sample, unsigned int bits) {
    // Scales by 2 to the power -(bits - 1). For example, a 16-bit sample 16384 becomes 0.5 and
    // -32768 becomes -1.0.
    return static_cast<float>(std::ldexp(static_cast<double>(sample), -static_cast<int>(bits - 1)));
}

FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* data) {
    auto& session = *static_cast<Session*>(data);
    // The WAV header holds the format of STREAMINFO; a frame of another layout, or one with
    // no STREAMINFO before it, would come out as noise.
    if (!session.out.begun() || frame->header.channels != session.out.format().channels ||
        frame->header.sample_rate != session.out.format().rate) {
        session.error = "has FLAC frames that do not match its STREAMINFO (or it has none)";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned int count = frame->header.channels;
    const unsigned int bits = frame->header.bits_per_sample;
    session.pcm.clear();
    // libFLAC gives one array per channel; the writer takes interleaved frames, so samples are
    // woven sample by sample.
    for (unsigned int i = 0; i < frame->header.blocksize; ++i) {
        for (unsigned int c = 0; c < count; ++c)
            session.pcm.push_back(toFloat(channels[c][i], bits));
    }
    // The count is raised before the write, so a failed write still counts this frame in `frames`.
    session.result.frames += frame->header.blocksize;
    if (const auto written = session.out.write(session.pcm); !written) {
        session.error = written.error();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readMetadata(const FLAC__StreamDecoder* decoder, const FLAC__StreamMetadata* metadata,
                  void* data) {
    auto& session = *static_cast<Session*>(data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const auto& info = metadata->data.stream_info;
    // A total of 0 in STREAMINFO means the length is unknown, so `declared` stays nullopt.
    if (info.total_samples > 0)
        session.result.declared = info.total_samples;
    // begin is called with STREAMINFO's rate and channel count only; any refusal is kept as the
    // session error.
    if (const auto begun = session.begin({info.sample_rate, info.channels}); !begun) {
        session.error = begun.error();
        // Stops the decoder at once: nothing is written for a format that is refused.
        FLAC__stream_decoder_flush(const_cast<FLAC__StreamDecoder*>(decoder));
    }
}

void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto& session = *static_cast<Session*>(data);
    if (!session.error)
        session.error = std::string("is damaged: libFLAC reports ") +
                        FLAC__StreamDecoderErrorStatusString[status];
}

using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, decltype(&FLAC__stream_decoder_delete)>;

} // namespace

std::expected<FlacResult, std::string>
decodeFlac(const FlacBytes& bytes, WavWriter& out,
           const std::function<std::expected<void, std::string>(const PcmFormat&)>& begin) {
    // The unique_ptr deletes the decoder on every return path below.
    DecoderPtr decoder(FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);
    if (!decoder)
        return std::unexpected("cannot be decoded: libFLAC is out of memory");
    Session session{bytes, out, begin, {}, {}, {}};
    // MD5 checking must be set before init for libFLAC to honour it.
    FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
    // No seek, tell, length or eof callbacks are given, so libFLAC reads strictly forward.
    if (FLAC__stream_decoder_init_stream(decoder.get(), readBytes, nullptr, nullptr, nullptr,
                                         nullptr, writeFrame, readMetadata, noteError,
                                         &session) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::unexpected("cannot be decoded: libFLAC does not start");
    // Running the metadata first lets a refused format stop everything before any frame is
    // written.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || session.error)
        return std::unexpected(session.error.value_or("has damaged FLAC metadata"));
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    // A callback's own error names the cause better than libFLAC's state, so it is reported first.
    if (session.error)
        return std::unexpected(*session.error);
    if (!decoded)
        return std::unexpected(std::string("cannot be decoded: libFLAC stops in state ") +
                               FLAC__stream_decoder_get_resolved_state_string(decoder.get()));
    // finish returns false when the decoded audio does not match the stream's MD5 signature.
    if (!FLAC__stream_decoder_finish(decoder.get()))
        return std::unexpected("is damaged: its audio does not match its MD5 signature");
    return session.result;
}

} // namespace varomel::decode
