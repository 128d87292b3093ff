#include "keptaudio.h"

#include "lameencoder.h"
#include "mpegframe.h"
#include "source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varomel::convert {
namespace {

constexpr std::size_t id3v2HeaderSize = 10;
constexpr std::size_t id3v1Size = 128;
constexpr std::size_t apeFooterSize = 32;  // a header is as large
constexpr std::size_t largestFrame = 4096; // more than any Layer III frame's bytes
constexpr int mostLeadingTags = 16;        // files with more are taken for junk
constexpr std::size_t zeroScanChunk = 64 << 10;
constexpr std::size_t copyChunk = 1 << 20;

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string noAudio(std::string_view why) {
    return "holds no MP3 audio (" + std::string(why) + ")";
}

// Reads up to bytes.size() bytes at `offset`: fewer only at the end of the file.
std::expected<std::size_t, std::string> readAt(int fd, std::uint64_t offset,
                                               std::span<char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(systemError("cannot be read"));
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::uint32_t littleEndian32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The first byte from `at` on that is not zero, or `end`.
std::expected<std::uint64_t, std::string> afterZeros(int fd, std::uint64_t at, std::uint64_t end) {
    std::vector<char> chunk(zeroScanChunk);
    while (at < end) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
        const auto got = readAt(fd, at, std::span(chunk).first(want));
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            return end;
        const auto first = std::find_if(chunk.begin(), chunk.begin() + static_cast<long>(*got),
                                        [](char byte) { return byte != 0; });
        at += static_cast<std::uint64_t>(first - chunk.begin());
        if (first != chunk.begin() + static_cast<long>(*got))
            return at;
    }
    return end;
}

// Where the audio starts: behind the leading ID3v2 tags and their padding.
std::expected<std::uint64_t, std::string> afterLeadingTags(int fd, std::uint64_t fileSize) {
    std::uint64_t at = 0;
    for (int tags = 0;; ++tags) {
        std::array<char, id3v2HeaderSize> header{};
        const auto got = readAt(fd, at, header);
        if (!got)
            return std::unexpected(got.error());
        const std::string_view head(header.data(), *got);
        if (container::signatureOf(head) != container::Signature::Id3v2)
            return at;
        const std::uint64_t size = container::id3v2Size(head);
        if (tags == mostLeadingTags)
            return std::unexpected(noAudio("more than 16 ID3v2 tags lead it"));
        if (size > fileSize - at)
            return std::unexpected(noAudio("an ID3v2 tag runs past its end"));
        const auto audio = afterZeros(fd, at + size, fileSize);
        if (!audio)
            return std::unexpected(audio.error());
        at = *audio;
    }
}

// Where the audio ends: before an ID3v1 tag at the end and an APEv2 tag before that (or at
// the end), both of which taggers add to MP3 files. `start` is where the audio starts.
std::expected<std::uint64_t, std::string> beforeTrailingTags(int fd, std::uint64_t start,
                                                             std::uint64_t end) {
    std::array<char, apeFooterSize> bytes{};
    if (end - start >= id3v1Size) {
        const auto got = readAt(fd, end - id3v1Size, std::span(bytes).first(3));
        if (!got)
            return std::unexpected(got.error());
        if (std::string_view(bytes.data(), *got) == "TAG")
            end -= id3v1Size;
    }
    if (end - start < apeFooterSize)
        return end;
    const auto got = readAt(fd, end - apeFooterSize, bytes);
    if (!got)
        return std::unexpected(got.error());
    const std::string_view footer(bytes.data(), *got);
    if (footer.size() < apeFooterSize || !footer.starts_with("APETAGEX"))
        return end;
    const std::uint64_t size = littleEndian32(footer.substr(12)); // footer and items
    const bool hasHeader = littleEndian32(footer.substr(20)) & 0x80000000u;
    const std::uint64_t tag = size + (hasHeader ? apeFooterSize : 0);
    if (size < apeFooterSize || tag > end - start)
        return std::unexpected(noAudio("its APE tag claims more than the file holds"));
    return end - tag;
}

} // namespace

std::expected<AudioBytes, std::string> locateAudio(int fd, std::uint64_t fileSize) {
    const auto start = afterLeadingTags(fd, fileSize);
    if (!start)
        return std::unexpected(start.error());
    const auto end = beforeTrailingTags(fd, *start, fileSize);
    if (!end)
        return std::unexpected(end.error());
    if (*end == *start)
        return std::unexpected(noAudio("nothing but tags"));
    std::vector<char> first(
        static_cast<std::size_t>(std::min<std::uint64_t>(largestFrame, *end - *start)));
    const auto got = readAt(fd, *start, first);
    if (!got)
        return std::unexpected(got.error());
    if (!readMpegFrame(std::string_view(first.data(), *got)))
        return std::unexpected(noAudio("no MPEG audio frame where its audio would start"));
    return AudioBytes{*start, *end - *start};
}

namespace {

struct FdCloser {
    void operator()(const int* fd) const { close(*fd); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unexpected<KeptAudioError> failed(KeptAudioFailure failure, std::string reason) {
    return std::unexpected(KeptAudioError{failure, std::move(reason)});
}

// Whether copy_file_range cannot copy between these files at all (an old kernel, file
// systems that do not take it), so that the bytes must pass through this process.
bool kernelCopyUnavailable(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == ETXTBSY;
}

// Writes all of `bytes` to `out`; false with errno set where it cannot.
bool writeAll(int out, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(out, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// One step of a copy through this process: the bytes copied from `in` at `from` on to the end
// of `out`, 0 at the end of `in`, -1 with errno set.
ssize_t copyThroughBuffer(int in, off_t& from, int out, std::span<char> chunk) {
    const ssize_t got = pread(in, chunk.data(), chunk.size(), from);
    if (got <= 0)
        return got;
    if (!writeAll(out, chunk.first(static_cast<std::size_t>(got))))
        return -1;
    from += got;
    return got;
}

// Copies `audio` of the file open on `in` to the end of `out`: in the kernel where it can
// (the bytes never pass through this process; a file system that shares blocks shares them),
// else in large chunks.
std::expected<void, KeptAudioError> copyAudio(int in, const AudioBytes& audio, int out,
                                              const std::string& earlier, const std::string& mp3) {
    auto from = static_cast<off_t>(audio.offset);
    std::uint64_t left = audio.size;
    bool inKernel = true;
    std::vector<char> chunk;
    while (left > 0) {
        ssize_t copied = 0;
        if (inKernel) {
            copied = copy_file_range(
                in, &from, out, nullptr,
                static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30)), 0);
            if (copied < 0 && kernelCopyUnavailable(errno)) {
                inKernel = false;
                continue;
            }
        } else {
            chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, copyChunk)));
            copied = copyThroughBuffer(in, from, out, chunk);
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0)
            return failed(KeptAudioFailure::newMp3,
                          systemError("cannot copy the audio of " + earlier + " into " + mp3));
        if (copied == 0)
            return failed(KeptAudioFailure::earlierMp3,
                          earlier + " was cut short while it was read");
        left -= static_cast<std::uint64_t>(copied);
    }
    return {};
}

} // namespace

std::expected<void, KeptAudioError> writeKeptAudio(const std::filesystem::path& earlier,
                                                   const std::filesystem::path& mp3,
                                                   std::size_t tagRoom) {
    // Not blocking: a FIFO put in its place is refused below instead of waited on.
    const int fd = open(earlier.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return failed(KeptAudioFailure::earlierMp3, systemError("cannot open " + earlier.string()));
    const std::unique_ptr<const int, FdCloser> closer(&fd);
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return failed(KeptAudioFailure::earlierMp3, systemError("cannot read " + earlier.string()));
    if (!S_ISREG(status.st_mode))
        return failed(KeptAudioFailure::earlierMp3, earlier.string() + " is not a regular file");
    const auto audio = locateAudio(fd, static_cast<std::uint64_t>(status.st_size));
    if (!audio)
        return failed(KeptAudioFailure::earlierMp3, earlier.string() + ' ' + audio.error());

    const auto created = createMp3(mp3, tagRoom);
    if (!created)
        return failed(KeptAudioFailure::newMp3, created.error());
    std::unique_ptr<std::FILE, FileCloser> file(created->file);
    if (std::fflush(file.get()) != 0)
        return failed(KeptAudioFailure::newMp3, systemError("cannot write " + mp3.string()));
    if (auto copied = copyAudio(fd, *audio, fileno(file.get()), earlier.string(), mp3.string());
        !copied)
        return copied;
    if (std::fclose(file.release()) != 0)
        return failed(KeptAudioFailure::newMp3, systemError("cannot write " + mp3.string()));
    return {};
}

} // namespace varomel::convert
