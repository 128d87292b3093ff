/*
 * Sniffs the first 512 bytes of a file and returns where its decodable audio lies, or a message
 * saying what the file is instead. Plain Ogg and native FLAC take the whole file. A RIFF/WAVE file
 * is walked chunk by chunk to its data chunk, which is accepted only under an Ogg wrapper format
 * tag and only when it begins with an Ogg page. An ID3v2 tag is stepped over by its own size
 * field, and only FLAC is accepted after it. Every read goes through readAt, which seeks afresh
 * each time.
 */
#include "source.h"

#include "streamkind.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

namespace varomel::container {
namespace {

using namespace std::string_view_literals;

// A file shorter than this gives a shorter head, which is why signatureOf checks sizes.
constexpr std::size_t sniffSize = 512;

// The loop runs i from 3 down to 0, so the last byte ends up highest: bytes 01 00 00 00 give 1. It
// needs at least 4 bytes.
std::uint32_t le32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Bytes 34 12 give 0x1234.
unsigned int le16(std::string_view bytes) {
    return static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8u;
}

// Eight chars hold "0x", four digits and the NUL; le16 never yields more than four digits.
std::string hex4(unsigned int value) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "0x%04X", value);
    return text.data();
}

// clear() comes first because an earlier read that hit the end leaves the stream failed, and seekg
// would then do nothing. The result shrinks to what was read, so a short file or an offset past
// the end gives a shorter or empty string.
std::string readAt(std::istream& in, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// An MPEG frame sync: 0xFF, then a byte whose top three bits are set.
bool isMp3Frame(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           (static_cast<unsigned char>(bytes[1]) & 0xE0) == 0xE0;
}

// Bytes of 0x80 and above pass, so UTF-8 text counts as text. An empty view would pass too, but
// findAudio rejects empty files first.
bool looksLikeText(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
    });
}

// The format tags under which Windows audio tools wrap an Ogg Vorbis stream in RIFF/WAVE.
bool isOggWrapperTag(unsigned int tag) {
    constexpr std::array tags{0x674Fu, 0x6750u, 0x6751u, 0x676Fu, 0x6770u, 0x6771u};
    return std::ranges::find(tags, tag) != tags.end();
}

// Walks the RIFF chunks for the format tag and the data chunk.
std::expected<Source, std::string> unwrapRiff(std::istream& in, std::uint64_t fileSize) {
    std::optional<unsigned int> formatTag;
    // The first chunk follows the 12-byte header of "RIFF", the size and "WAVE".
    std::uint64_t at = 12;
    while (at + 8 <= fileSize) {
        const std::string header = readAt(in, at, 8);
        const std::string_view id = std::string_view(header).substr(0, 4);
        const std::uint64_t size = le32(std::string_view(header).substr(4));
        const std::uint64_t body = at + 8;
        // A format chunk too small for a tag is passed over, and a later one overrides an earlier
        // one.
        if (id == "fmt "sv && size >= 2) {
            const std::string tag = readAt(in, body, 2);
            if (tag.size() < 2)
                return std::unexpected("is a RIFF/WAVE file cut short in its format chunk");
            formatTag = le16(tag);
        }
        if (id == "data"sv) {
            // Clipped to the file, so a data chunk that claims more bytes than remain yields only
            // those present.
            const std::uint64_t length = std::min(size, fileSize - body);
            if (!formatTag)
                return std::unexpected("is a RIFF/WAVE file without a format chunk");
            if (!isOggWrapperTag(*formatTag))
                return std::unexpected("is a RIFF/WAVE file (format tag " + hex4(*formatTag) +
                                       "), not an Ogg stream");
            // A short read returns fewer than 4 bytes, which fails this comparison as well.
            if (readAt(in, body, 4) != "OggS")
                return std::unexpected("is a RIFF/WAVE file with the Ogg Vorbis format tag " +
                                       hex4(*formatTag) + " whose data is not an Ogg stream");
            return Source{Container::Ogg, body, length};
        }
        // For example, a chunk at 12 with size 5 ends at 25, and the next one starts at 26. Sizes
        // are 32-bit while `at` is 64-bit, so the sum cannot wrap.
        at = body + size + (size & 1); // chunks are padded to an even size
    }
    // Reached once no whole 8-byte chunk header fits before the end of the file.
    return std::unexpected("is a RIFF/WAVE file without audio data");
}

std::expected<Source, std::string> afterId3v2(std::istream& in, std::string_view head,
                                              std::uint64_t fileSize) {
    // The audio, if any, starts right after the tag, its footer included.
    const std::uint64_t at = id3v2Size(head);
    const std::string next = readAt(in, at, 4);
    if (signatureOf(next) == Signature::Flac)
        return Source{Container::Flac, at, fileSize - at};
    if (isMp3Frame(next))
        return std::unexpected("is an MP3 file, not an Ogg stream");
    return std::unexpected("begins with an ID3v2 tag but holds neither FLAC nor MP3 audio");
}

} // namespace

// The 4-byte signatures are checked by prefix alone, so any head shorter than its signature gives
// None.
Signature signatureOf(std::string_view head) {
    if (head.starts_with("OggS"))
        return Signature::Ogg;
    if (head.starts_with("fLaC"))
        return Signature::Flac;
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WAVE")
        return Signature::RiffWave;
    if (head.size() >= 10 && head.starts_with("ID3"))
        return Signature::Id3v2;
    return Signature::None;
}

// The size is syncsafe: 7 bits from each of bytes 6 to 9. Bytes 00 00 02 01 give 2<<7|1 = 257, and
// 267 with the 10-byte header. Bit 0x10 of the flags byte adds a 10-byte footer.
std::uint64_t id3v2Size(std::string_view head) {
    std::uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(head[i]) & 0x7F);
    const bool footer = static_cast<unsigned char>(head[5]) & 0x10;
    return 10 + size + (footer ? 10 : 0);
}

std::expected<Source, std::string> findAudio(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    // A failed tellg returns -1, which is taken as size 0.
    const auto fileSize = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    const std::string head = readAt(in, 0, sniffSize);
    const std::string_view bytes = head;
    if (bytes.empty())
        return std::unexpected("is empty (0 bytes)");
    switch (signatureOf(bytes)) {
    case Signature::Ogg:
        return Source{Container::Ogg, 0, fileSize};
    case Signature::Flac:
        return Source{Container::Flac, 0, fileSize};
    case Signature::RiffWave:
        return unwrapRiff(in, fileSize);
    case Signature::Id3v2:
        return afterId3v2(in, bytes, fileSize);
    case Signature::None:
        break;
    }
    // An MP3 file without an ID3v2 tag starts straight with a frame.
    if (isMp3Frame(bytes))
        return std::unexpected("is an MP3 file, not an Ogg stream");
    if (looksLikeText(bytes))
        return std::unexpected("is a text file, not an Ogg stream");
    // printable shows at most the first 8 bytes.
    return std::unexpected("is not an Ogg stream (it begins \"" + printable(bytes) + "\")");
}

} // namespace varomel::container
