#include "lameencoder.h"

#include "lameoptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace varomel::convert {
namespace {

constexpr std::size_t chunkFrames = 4608;          // the most samples handed to lame at once
constexpr float fullScale = 32768.0f;              // a float 1.0 to lame
constexpr std::size_t maxTagRoom = (1u << 28) - 1; // what an ID3v2 size can say

// An ID3v2.4 tag without frames: its header and `room` bytes of padding.
std::string emptyTag(std::size_t room) {
    std::string tag("ID3\x04\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>((room >> shift) & 0x7F);
    tag.append(room, '\0');
    return tag;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

std::expected<Mp3File, std::string> createMp3(const std::filesystem::path& mp3,
                                              std::size_t tagRoom) {
    const int fd = ::open(mp3.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        const std::string reason = systemError("cannot create " + mp3.string());
        if (fd >= 0)
            close(fd);
        return std::unexpected(reason);
    }
    const std::string tag = tagRoom > 0 ? emptyTag(std::min(tagRoom, maxTagRoom)) : "";
    if (std::fwrite(tag.data(), 1, tag.size(), file) != tag.size()) {
        const std::string reason = systemError("cannot write " + mp3.string());
        std::fclose(file);
        return std::unexpected(reason);
    }
    return Mp3File{file, tag.size()};
}

void splitChannels(std::span<const float> samples, unsigned int channels, std::size_t first,
                   std::span<float> left, std::span<float> right) {
    for (std::size_t i = 0; i < left.size(); ++i) {
        const std::size_t at = (first + i) * channels;
        left[i] = samples[at] * fullScale;
        right[i] = samples[at + channels - 1] * fullScale;
    }
}

std::expected<std::unique_ptr<LameEncoder>, std::string>
LameEncoder::open(const std::filesystem::path& mp3, std::span<const std::string_view> options,
                  std::size_t tagRoom) {
    lame_t lame = lame_init();
    if (lame == nullptr)
        return std::unexpected("lame cannot start (out of memory)");
    if (auto applied = applyLameOptions(lame, options); !applied) {
        lame_close(lame);
        return std::unexpected(applied.error());
    }
    const auto file = createMp3(mp3, tagRoom);
    if (!file) {
        lame_close(lame);
        return std::unexpected(file.error());
    }
    return std::unique_ptr<LameEncoder>(new LameEncoder(lame, file->file, mp3, file->audioStart));
}

LameEncoder::LameEncoder(lame_t lame, std::FILE* file, std::filesystem::path mp3,
                         std::size_t tagBytes)
    : lame_(lame), file_(file), mp3_(std::move(mp3)), tagBytes_(tagBytes) {}

LameEncoder::~LameEncoder() {
    lame_close(lame_);
    if (file_ != nullptr)
        std::fclose(file_);
}

std::unexpected<std::string> LameEncoder::fail(std::string reason) {
    failure_ = reason;
    return std::unexpected(std::move(reason));
}

std::unexpected<std::string> LameEncoder::writeFailed() {
    return fail(systemError("cannot write " + mp3_.string()));
}

std::expected<void, std::string> LameEncoder::start(const decode::PcmFormat& format) {
    channels_ = format.channels;
    lame_set_in_samplerate(lame_, static_cast<int>(format.rate));
    lame_set_num_channels(lame_, static_cast<int>(format.channels));
    lame_set_write_id3tag_automatic(lame_, 0); // the tag step writes the tags
    if (lame_init_params(lame_) < 0)
        return fail("lame cannot encode " + decode::describe(format) + " at these settings");
    return {};
}

std::expected<void, std::string> LameEncoder::write(int bytes) {
    if (bytes < 0)
        return fail("lame failed while encoding (error " + std::to_string(bytes) + ")");
    const auto size = static_cast<std::size_t>(bytes);
    if (std::fwrite(out_.data(), 1, size, file_) != size)
        return writeFailed();
    return {};
}

// lame takes floats on the scale of 16-bit samples: a 16-bit source gives it the very numbers
// the lame program reads from a WAV file, and a louder or finer one is neither clipped nor
// rounded on the way.
std::expected<void, std::string> LameEncoder::samples(std::span<const float> samples) {
    const std::size_t frames = samples.size() / channels_;
    for (std::size_t first = 0; first < frames; first += chunkFrames) {
        const std::size_t count = std::min(chunkFrames, frames - first);
        left_.resize(count);
        right_.resize(count);
        splitChannels(samples, channels_, first, left_, right_);
        out_.resize(count * 5 / 4 + 7200); // lame's bound for a buffer that always suffices
        const int bytes =
            lame_encode_buffer_float(lame_, left_.data(), right_.data(), static_cast<int>(count),
                                     out_.data(), static_cast<int>(out_.size()));
        if (auto written = write(bytes); !written)
            return written;
    }
    return {};
}

std::expected<void, std::string> LameEncoder::end() {
    out_.resize(7200);
    if (auto written = write(lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size())));
        !written)
        return written;
    if (std::fflush(file_) != 0)
        return writeFailed();
    if (auto info = writeInfoFrame(); !info)
        return info;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0)
        return writeFailed();
    return {};
}

// lame leaves room for its Xing/Info frame before the audio and fills it in at the end, once
// it knows the whole stream; where no frame at the bit rate can hold one it leaves none.
std::expected<void, std::string> LameEncoder::writeInfoFrame() {
    out_.resize(LAME_MAXMP3BUFFER);
    const std::size_t size = lame_get_lametag_frame(lame_, out_.data(), out_.size());
    if (size == 0 || size > out_.size())
        return {};
    if (pwrite(fileno(file_), out_.data(), size, static_cast<off_t>(tagBytes_)) !=
        static_cast<ssize_t>(size))
        return writeFailed();
    return {};
}

} // namespace varomel::convert
