/*
 * Writes decoded float audio either as 16-bit PCM WAV to a stdio stream or to a PcmOutput,
 * optionally mixed down to stereo first. begin() must come first: it fixes the format and, for a
 * file, writes a header whose sizes read as unknown. write() mixes, counts and converts each
 * batch. finish() flushes and, where the stream can seek, rewrites the header with the true sizes.
 */
#include "wavwriter.h"

#include <bit>
#include <cerrno>
#include <cstring>

namespace varomel::decode {
namespace {

constexpr std::uint32_t unknownSize = 0xFFFFFFFFu;

// Appends the low `size` bytes of value, least significant first: 16 with size 4 gives 10 00 00
// 00.
void putLe(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds the 44-byte header. The RIFF size is the data size plus the 36 header bytes that follow
// the RIFF size field. For 44100 Hz stereo, frameBytes is 4 and the byte rate is 176400.
std::string header(const PcmFormat& format, std::uint32_t dataBytes) {
    const std::uint32_t frameBytes = 2 * format.channels;
    std::string bytes = "RIFF";
    putLe(bytes, dataBytes == unknownSize ? unknownSize : dataBytes + 36, 4);
    bytes += "WAVEfmt ";
    putLe(bytes, 16, 4);
    putLe(bytes, 1, 2); // PCM
    putLe(bytes, format.channels, 2);
    putLe(bytes, format.rate, 4);
    putLe(bytes, format.rate * frameBytes, 4);
    putLe(bytes, frameBytes, 2);
    putLe(bytes, 16, 2);
    bytes += "data";
    putLe(bytes, dataBytes, 4);
    return bytes;
}

std::unexpected<std::string> writeError() {
    return std::unexpected(std::string("cannot write the decoded audio: ") + std::strerror(errno));
}

} // namespace

std::string describe(const PcmFormat& format) {
    const std::string layout = format.channels == 1 ? "mono"
                               : format.channels == 2
                                   ? "stereo"
                                   : std::to_string(format.channels) + " channels";
    return std::to_string(format.rate) + " Hz " + layout;
}

std::expected<void, std::string> WavWriter::begin(const PcmFormat& format,
                                                  std::optional<Downmix> downmix) {
    format_ = format;
    downmix_ = std::move(downmix);
    // With a downmix the output is stereo at the decoded rate, so the header and frames() use
    // written_ rather than format_.
    written_ = downmix_ ? PcmFormat{format.rate, 2} : format;
    begun_ = true;
    if (output_ != nullptr)
        return output_->start(written_);
    const std::string bytes = header(written_, unknownSize);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
        return writeError();
    return {};
}

std::expected<void, std::string> WavWriter::write(std::span<const float> samples) {
    static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
    if (samples.empty())
        return {};
    if (downmix_) {
        mixed_.clear();
        downmix_->apply(samples, mixed_);
        samples = mixed_;
    }
    // Counted after the mix, in samples of the written format, which finish() turns into the data
    // size.
    samples_ += samples.size();
    if (output_ != nullptr)
        return output_->samples(samples);
    pcm16_.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) // one loop the compiler vectorises
        pcm16_[i] = toPcm16(samples[i]);
    if (std::fwrite(pcm16_.data(), sizeof(std::int16_t), pcm16_.size(), out_) != pcm16_.size())
        return writeError();
    return {};
}

std::expected<void, std::string> WavWriter::finish() {
    if (output_ != nullptr)
        return output_->end();
    if (std::fflush(out_) != 0)
        return writeError();
    // Only a file can be rewound to put the true sizes in; a pipe keeps "until the end".
    const std::uint64_t dataBytes = samples_ * sizeof(std::int16_t);
    // dataBytes + 36 must stay below 0xFFFFFFFF so neither size field overflows. Longer output, or
    // a stream that cannot seek, keeps the unknown sizes written by begin().
    if (dataBytes < unknownSize - 36 && std::fseek(out_, 0, SEEK_SET) == 0) {
        const std::string bytes = header(written_, static_cast<std::uint32_t>(dataBytes));
        if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size() ||
            std::fflush(out_) != 0)
            return writeError();
    }
    return {};
}

} // namespace varomel::decode
