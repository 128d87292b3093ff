#include "referencedecode.h"

#include "decodefile.h"
#include "headers.h"
#include "source.h"

#include <cstdio>
#include <FLAC/stream_decoder.h>
#include <fstream>
#include <memory>
#include <opus/opusfile.h>
#include <vector>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#if defined(__SANITIZE_ADDRESS__)
#define VAROMEL_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAROMEL_LEAK_CHECKS 1
#endif
#endif
#ifdef VAROMEL_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace varomel::reference {
namespace {

using container::Codec;

// A reference decoder reports a hole or a damaged packet and goes on; these bound how many
// such reports in a row it may make before the count stops.
constexpr int maxErrorsInARow = 1000;

// libvorbisfile 1.3.7 loses a few bytes when it refuses some damaged files: a leak in the
// reference, which the leak checker of a sanitized build must not report as ours.
int openVorbisfile(const std::filesystem::path& file, OggVorbis_File& vf) {
#ifdef VAROMEL_LEAK_CHECKS
    __lsan_disable();
#endif
    const int result = ov_fopen(file.c_str(), &vf);
#ifdef VAROMEL_LEAK_CHECKS
    __lsan_enable();
#endif
    return result;
}

std::optional<Count> vorbisfile(const std::filesystem::path& file) {
    OggVorbis_File vf{};
    if (openVorbisfile(file, vf) != 0)
        return std::nullopt;
    const vorbis_info* info = ov_info(&vf, 0);
    Count count{"libvorbisfile", info ? static_cast<unsigned int>(info->rate) : 0,
                info ? static_cast<unsigned int>(info->channels) : 0, 0};
    int errors = 0;
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(&vf, &pcm, 4096, &link);
        if (got == 0 || (got < 0 && (got != OV_HOLE || ++errors > maxErrorsInARow)))
            break;
        if (got > 0) {
            errors = 0;
            count.frames += static_cast<std::uint64_t>(got);
        }
    }
    ov_clear(&vf);
    return count;
}

std::optional<Count> opusfile(const std::filesystem::path& file) {
    int error = 0;
    OggOpusFile* of = op_open_file(file.c_str(), &error);
    if (of == nullptr)
        return std::nullopt;
    Count count{"opusfile", 48000, static_cast<unsigned int>(op_channel_count(of, 0)), 0};
    std::vector<float> pcm(5760 * 255);
    int errors = 0;
    for (;;) {
        const int got = op_read_float(of, pcm.data(), static_cast<int>(pcm.size()), nullptr);
        if (got == 0 || (got < 0 && (got != OP_HOLE || ++errors > maxErrorsInARow)))
            break;
        if (got > 0) {
            errors = 0;
            count.frames += static_cast<std::uint64_t>(got);
        }
    }
    op_free(of);
    return count;
}

FLAC__StreamDecoderWriteStatus countFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const[], void* data) {
    static_cast<Count*>(data)->frames += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    auto& count = *static_cast<Count*>(data);
    count.rate = metadata->data.stream_info.sample_rate;
    count.channels = metadata->data.stream_info.channels;
}

void ignoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

std::optional<Count> libflac(const std::filesystem::path& file, bool ogg) {
    std::unique_ptr<FLAC__StreamDecoder, decltype(&FLAC__stream_decoder_delete)> decoder(
        FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);
    Count count{"libFLAC", 0, 0, 0};
    const auto init = ogg ? FLAC__stream_decoder_init_ogg_file : FLAC__stream_decoder_init_file;
    if (!decoder || init(decoder.get(), file.c_str(), countFrame, readInfo, ignoreError, &count) !=
                        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::nullopt;
    FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    FLAC__stream_decoder_finish(decoder.get());
    return count;
}

std::optional<Count> referenceCount(const std::filesystem::path& file) {
    const auto headers = container::readAudioHeaders(file);
    if (!headers)
        return std::nullopt;
    switch (headers->codec) {
    case Codec::Vorbis:
        return vorbisfile(file);
    case Codec::Opus:
        return opusfile(file);
    case Codec::Flac: {
        std::ifstream in(file, std::ios::binary);
        const auto source = container::findAudio(in);
        return libflac(file, !source || source->container == container::Container::Ogg);
    }
    case Codec::Speex:
        break;
    }
    return std::nullopt;
}

std::string line(const Count& count) {
    return count.decoder + " " + std::to_string(count.frames) + " samples at " +
           std::to_string(count.rate) + " Hz, " + std::to_string(count.channels) + " channels";
}

} // namespace

bool Comparison::short_() const {
    return ours && reference && ours->rate == reference->rate &&
           ours->channels == reference->channels && ours->frames < reference->frames;
}

std::string Comparison::describe() const {
    std::string text = ours ? line(*ours) : "varomel-decode refuses it: " + oursMessage;
    text += reference ? "; " + line(*reference) : "; no reference decoder for it";
    if (short_())
        text += "; SHORT: ours exits 0 with " + std::to_string(reference->frames - ours->frames) +
                " samples fewer";
    return text;
}

Comparison compare(const std::filesystem::path& file) {
    Comparison result;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> nowhere(std::fopen("/dev/null", "wb"),
                                                               &std::fclose);
    decode::WavWriter out(nowhere.get());
    std::vector<std::string> notes;
    const auto decoded = decode::decodeFile(file, out, true, notes);
    if (decoded)
        result.ours =
            Count{"varomel-decode", out.format().rate, out.format().channels, out.frames()};
    else
        result.oursMessage = decoded.error();
    result.reference = referenceCount(file);
    return result;
}

} // namespace varomel::reference
