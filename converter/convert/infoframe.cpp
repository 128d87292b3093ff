#include "infoframe.h"

#include "mpegframe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace varomel::convert {
namespace {

constexpr std::size_t infoSize = 120;      // "Info", flags, frames, bytes, TOC, quality
constexpr std::size_t lamePartSize = 36;   // the LAME part after it
constexpr unsigned int encoderDelay = 576; // lame's, at every rate and mode

// The frames of the audio: where they start and end, and each one's offset from the start.
struct AudioFrames {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<std::size_t> offsets;
    bool sameBitRate = true;
};

// Where the audio starts: after the ID3v2 tag that `header`, the file's first 10 bytes, begins.
std::size_t id3v2End(std::string_view header) {
    if (header.size() < 10 || !header.starts_with("ID3"))
        return 0;
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(header[i]) & 0x7F);
    const bool footer = (static_cast<unsigned char>(header[5]) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

AudioFrames scanFrames(std::string_view file, std::size_t start, const MpegFrame& first) {
    AudioFrames frames{start, start, {}, true};
    while (const auto frame = readMpegFrame(file.substr(frames.end))) {
        frames.offsets.push_back(frames.end - start);
        frames.sameBitRate = frames.sameBitRate && frame->bitrateIndex == first.bitrateIndex;
        frames.end += frame->size;
    }
    return frames;
}

void putBe(std::string& to, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        to[at + static_cast<std::size_t>(i)] =
            static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

// The lowest bit rate of the audio's version whose frame holds the Info frame.
std::optional<unsigned int> holdingIndex(const MpegFrame& audio) {
    const std::size_t needed = 4 + audio.sideInfoSize() + infoSize + lamePartSize;
    for (unsigned int index = 1; index < 15; ++index)
        if (frameSize(audio.versionBits, kbpsOf(audio.versionBits, index), audio.rate) >= needed)
            return index;
    return std::nullopt;
}

// The encoder's name as lame leaves it in its frames ("LAME3.100"), or "LAME".
std::string encoderName(std::string_view audio) {
    const std::size_t at = audio.substr(0, 1 << 16).find("LAME3.");
    std::string name = at == std::string_view::npos ? "LAME" : std::string(audio.substr(at, 9));
    name.resize(9, ' ');
    return name;
}

// LAME's stereo mode of a frame's mode, and its code for the source's sample rate.
unsigned int miscByte(const MpegFrame& audio, unsigned int sourceRate) {
    constexpr std::array<unsigned int, 4> stereoMode{1, 3, 2, 0}; // stereo, joint, dual, mono
    const unsigned int source = sourceRate <= 32000   ? 0
                                : sourceRate <= 44100 ? 1
                                : sourceRate <= 48000 ? 2
                                                      : 3;
    return source << 6 | stereoMode[audio.mode] << 2;
}

std::string infoFrame(const MpegFrame& audio, unsigned int index, std::string_view file,
                      const AudioFrames& frames, std::uint64_t padding, unsigned int sourceRate) {
    const std::size_t size =
        frameSize(audio.versionBits, kbpsOf(audio.versionBits, index), audio.rate);
    std::string frame(size, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(audio.header[1] | 1); // no CRC
    frame[2] = static_cast<char>(index << 4 | audio.rateIndex << 2);
    frame[3] = static_cast<char>(audio.mode << 6 | (audio.header[3] & 0x0F));
    const std::size_t at = 4 + audio.sideInfoSize();
    const std::size_t audioBytes = frames.end - frames.start;
    const std::size_t streamBytes = size + audioBytes;
    // "Xing", not the "Info" of constant bit rates: some readers take such a file's length
    // from its first frame's bit rate, which here is not the audio's. The LAME part below
    // still says how the audio was encoded.
    frame.replace(at, 4, "Xing");
    putBe(frame, at + 4, 0x0F, 4); // frames, bytes, TOC and quality follow
    putBe(frame, at + 8, frames.offsets.size(), 4);
    putBe(frame, at + 12, streamBytes, 4);
    for (std::size_t i = 0; i < 100; ++i) { // where each hundredth of the audio starts
        const std::size_t offset = size + frames.offsets[i * frames.offsets.size() / 100];
        frame[at + 16 + i] =
            static_cast<char>(std::min<std::size_t>(255, offset * 256 / streamBytes));
    }
    const std::size_t lame = at + infoSize;
    frame.replace(lame, 9, encoderName(file.substr(frames.start, audioBytes)));
    frame[lame + 9] = frames.sameBitRate ? 1 : 3; // constant or average bit rate
    frame[lame + 20] = static_cast<char>(std::min(audio.kbps, 255u));
    putBe(frame, lame + 21, std::uint64_t{encoderDelay} << 12 | padding, 3);
    frame[lame + 24] = static_cast<char>(miscByte(audio, sourceRate));
    putBe(frame, lame + 28, streamBytes, 4);
    putBe(frame, lame + 32, crc16(file.substr(frames.start, audioBytes)), 2);
    putBe(frame, lame + 34, crc16(std::string_view(frame).substr(0, lame + 34)), 2);
    return frame;
}

// The bytes of `mp3` from `offset` on, at most `count` of them.
std::expected<std::string, std::string> readPart(const std::filesystem::path& mp3,
                                                 std::size_t offset, std::size_t count) {
    std::ifstream in(mp3, std::ios::binary);
    if (!in)
        return std::unexpected("cannot be read: " + std::string(std::strerror(errno)));
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (in.bad())
        return std::unexpected("cannot be read: " + std::string(std::strerror(errno)));
    return bytes;
}

std::expected<void, std::string> writeWhole(const std::filesystem::path& mp3,
                                            std::initializer_list<std::string_view> parts) {
    std::ofstream out(mp3, std::ios::binary | std::ios::trunc);
    for (const std::string_view part : parts)
        out.write(part.data(), static_cast<std::streamsize>(part.size()));
    out.flush();
    if (!out)
        return std::unexpected("cannot be written: " + std::string(std::strerror(errno)));
    return {};
}

} // namespace

std::expected<EncodedMp3, std::string> completeInfoFrame(const std::filesystem::path& mp3,
                                                         std::uint64_t sourceFrames,
                                                         unsigned int sourceRate) {
    // Most files have their Info frame: only the tag's header and the first frame are read.
    const auto header = readPart(mp3, 0, 10);
    if (!header)
        return std::unexpected(header.error());
    const std::size_t start = id3v2End(*header);
    constexpr std::size_t largestFrame = 2 * 1441; // MPEG-1 at 320 kbit/s and 32 kHz, padded
    const auto head = readPart(mp3, start, largestFrame);
    if (!head)
        return std::unexpected(head.error());
    const auto first = readMpegFrame(*head);
    if (!first)
        return EncodedMp3{};
    EncodedMp3 encoded{first->rate, false};
    const std::string_view tag = std::string_view(*head).substr(first->tagOffset(), 4);
    const auto index = holdingIndex(*first);
    if (tag == "Info" || tag == "Xing" || !index || sourceRate == 0)
        return encoded;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(mp3, error);
    if (error)
        return std::unexpected("cannot be read: " + error.message());
    const auto file = readPart(mp3, 0, static_cast<std::size_t>(size));
    if (!file)
        return std::unexpected(file.error());
    const std::string_view bytes = *file;
    const AudioFrames frames = scanFrames(bytes, start, *first);
    // The samples lame made of the source, at the MP3's rate where it resampled.
    const std::uint64_t samples = (sourceFrames * first->rate + sourceRate / 2) / sourceRate;
    const std::uint64_t decoded = frames.offsets.size() * std::uint64_t{first->samples()};
    if (decoded < samples + encoderDelay || decoded - samples - encoderDelay > 0xFFF)
        return encoded; // not the frames lame makes of this audio
    const std::uint64_t padding = decoded - samples - encoderDelay;
    const std::string info = infoFrame(*first, *index, bytes, frames, padding, sourceRate);
    if (auto written = writeWhole(mp3, {bytes.substr(0, start), info, bytes.substr(start)});
        !written)
        return std::unexpected(written.error());
    encoded.infoFrameAdded = true;
    return encoded;
}

} // namespace varomel::convert
