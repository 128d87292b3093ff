// libFuzzer target for the converter's tools. Each input is saved as a file, since the
// readers open files, and handed to every reader below in turn: the container reader, the
// comment readers, the reader of an earlier MP3's audio that a retag keeps, the tag copy as
// varomel-tags does it (into an MP3 that already carries a tag of its own), and the whole
// decoder as varomel-decode runs it, next to the codec's reference library: a file that our
// decoder turns into fewer samples than the reference while reporting success is a failure of
// the run, as a crash is.
//
// The mutator knows Ogg: besides libFuzzer's byte changes it changes page positions, page
// flags, serial and sequence numbers and comment counts, and mostly puts the page checksums
// right afterwards, so that the changes reach the decoders instead of the checksum test.
//
// A new reader of untrusted bytes joins with one line in `readers`; its source belongs in
// varomel_container, varomel_tags_core or varomel_decode_core (converter/CMakeLists.txt),
// which this target links (or among the converter's sources in fuzz/CMakeLists.txt).

#include "audiodata.h"
#include "headers.h"
#include "id3writer.h"
#include "keptaudio.h"
#include "length.h"
#include "oggtags.h"
#include "referencedecode.h"
#include "utf8repair.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace varomel::tags;
using varomel::container::AudioHeaders;
using varomel::container::Codec;
using varomel::container::readAudioHeaders;
using varomel::container::repairUtf8;
namespace fs = std::filesystem;

// One fuzz input, both as the file the readers open and as its bytes.
struct Input {
    const fs::path& file;
    std::string_view bytes;
};

// Notes about damaged tags are part of normal work; the fuzzer has no use for them.
std::ostream& noNotes() {
    static std::ostream discard(nullptr);
    return discard;
}

fs::path scratchFile(std::string_view suffix) {
    return fs::temp_directory_path() /
           ("varomel-tags-fuzz-" + std::to_string(getpid()) + std::string(suffix));
}

void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "cannot write " << file << '\n';
        std::abort();
    }
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A few silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, mono) behind an ID3v2 tag with
// two frames, made once: the bytes of an MP3 as an encoder that writes tags leaves it.
const std::string& taggedMp3() {
    static const std::string bytes = [] {
        constexpr std::size_t frameSize = 417;
        std::string frame(frameSize, '\0');
        frame.replace(0, 4, "\xFF\xFB\x90\xC4");
        const fs::path file = scratchFile(".mp3");
        writeFile(file, frame + frame + frame + frame);
        {
            TagLib::MPEG::File mp3(file.c_str(), false);
            mp3.ID3v2Tag(true)->setTitle("Title from the encoder");
            mp3.ID3v2Tag()->setArtist("Artist from the encoder");
            mp3.save(TagLib::MPEG::File::ID3v2);
        }
        return readFile(file);
    }();
    return bytes;
}

// The comment readers of every codec, whatever the stream's first packet claims; then what
// `varomel-tags IN.ogg OUT.mp3` does with the headers read once.
void readAndCopyTags(const Input& input) {
    const auto headers = readAudioHeaders(input.file);
    if (!headers)
        return;
    OggTags tags;
    for (const Codec codec : {Codec::Vorbis, Codec::Opus, Codec::Flac, Codec::Speex}) {
        OggTags read = readTags(
            AudioHeaders{codec, headers->packets, headers->serial, headers->source}, noNotes());
        if (codec == headers->codec)
            tags = std::move(read);
    }
    static const fs::path mp3 = scratchFile(".mp3");
    writeFile(mp3, taggedMp3());
    (void)writeId3v24(mp3, tags);
}

// What `varomel-decode IN.ogg` does, its audio thrown away, against the reference.
void decode(const Input& input) {
    const auto comparison = varomel::reference::compare(input.file);
    if (comparison.short_()) {
        std::cerr << "short decode: " << comparison.describe() << '\n';
        std::abort();
    }
}

using Reader = void (*)(const Input&);

constexpr Reader readers[] = {
    readAndCopyTags,
    [](const Input& input) { (void)repairUtf8(input.bytes); },
    // The audio apart from the tags, which tells a retagged source from one with new audio.
    [](const Input& input) {
        std::ifstream in(input.file, std::ios::binary);
        std::size_t taken = 0;
        (void)varomel::container::readAudioData(
            in, [&taken](std::string_view piece) { taken += piece.size(); });
    },
    // Where the audio of an earlier MP3 lies behind and before its tags, for a retag.
    [](const Input& input) {
        const int fd = ::open(input.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)varomel::convert::locateAudio(fd, input.bytes.size());
            ::close(fd);
        }
    },
    // The length the program reads for its estimates and names, from the file's last pages.
    [](const Input& input) {
        std::ifstream in(input.file, std::ios::binary);
        if (const auto headers = readAudioHeaders(in))
            (void)varomel::container::declaredSeconds(in, *headers);
    },
    decode,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path file = scratchFile(".ogg");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    writeFile(file, bytes);
    for (const Reader read : readers)
        read({file, bytes});
    return 0;
}

namespace {

// The whole pages in `data`, as the offsets of their "OggS" and their sizes.
struct Page {
    std::size_t at;
    std::size_t size;
};

std::vector<Page> findPages(const std::uint8_t* data, std::size_t size) {
    std::vector<Page> pages;
    for (std::size_t at = 0; at + 27 <= size;) {
        if (std::memcmp(data + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const std::size_t segments = data[at + 26];
        std::size_t length = 27 + segments;
        for (std::size_t i = 0; i < segments && at + 27 + i < size; ++i)
            length += data[at + 27 + i];
        if (at + length > size)
            break;
        pages.push_back({at, length});
        at += length;
    }
    return pages;
}

std::uint32_t oggCrc(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void putLe(std::uint8_t* to, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        to[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void fixChecksums(std::uint8_t* data, const std::vector<Page>& pages) {
    for (const Page& page : pages) {
        putLe(data + page.at + 22, 0, 4);
        putLe(data + page.at + 22, oggCrc(data + page.at, page.size), 4);
    }
}

// Positions that decoders have to be careful with, and a few ordinary ones.
std::int64_t oddPosition(std::minstd_rand& random, std::int64_t old) {
    switch (random() % 7) {
    case 0:
        return -1;
    case 1:
        return 0;
    case 2:
        return std::numeric_limits<std::int64_t>::max();
    case 3:
        return std::numeric_limits<std::int64_t>::min();
    case 4:
        return -static_cast<std::int64_t>(random() % 100000) - 2;
    default:
        // Wraps around rather than overflow: the file's bytes may hold any value.
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(old) + random() % 20001 -
                                         10000);
    }
}

// Changes the comment count of a Vorbis or Opus comment header, if there is one.
void mutateCommentCount(std::uint8_t* data, std::size_t size, std::minstd_rand& random) {
    for (const std::string_view signature : {"\x03vorbis", "OpusTags"}) {
        const std::string_view bytes(reinterpret_cast<const char*>(data), size);
        const std::size_t at = bytes.find(signature);
        if (at == std::string_view::npos || at + signature.size() + 4 > size)
            continue;
        std::uint8_t* vendor = data + at + signature.size();
        const std::uint32_t vendorSize = vendor[0] | vendor[1] << 8 | vendor[2] << 16 |
                                         static_cast<std::uint32_t>(vendor[3]) << 24;
        if (vendorSize > size - (at + signature.size() + 4) ||
            at + signature.size() + 8 + vendorSize > size)
            continue;
        std::uint8_t* count = vendor + 4 + vendorSize;
        const std::uint32_t old =
            count[0] | count[1] << 8 | count[2] << 16 | static_cast<std::uint32_t>(count[3]) << 24;
        constexpr std::uint32_t choices[] = {0, 1, 0xFFFFFFFFu, 100001, 80000};
        const std::uint32_t value =
            random() % 2 ? old + (random() % 3) - 1 : choices[random() % std::size(choices)];
        putLe(count, value, 4);
        return;
    }
}

// One change to the structure of the pages: a position, the flags, a serial or sequence
// number, or the comment count.
void mutateStructure(std::uint8_t* data, std::size_t size, const std::vector<Page>& pages,
                     std::minstd_rand& random) {
    if (pages.empty())
        return;
    std::uint8_t* page = data + pages[random() % pages.size()].at;
    switch (random() % 6) {
    case 0:
    case 1: {
        std::int64_t old = 0;
        for (int i = 7; i >= 0; --i)
            old = static_cast<std::int64_t>(static_cast<std::uint64_t>(old) << 8 | page[6 + i]);
        putLe(page + 6, static_cast<std::uint64_t>(oddPosition(random, old)), 8);
        break;
    }
    case 2:
        page[5] ^= static_cast<std::uint8_t>(1u << (random() % 3)); // continued, first, last
        break;
    case 3:
        page[14] ^= static_cast<std::uint8_t>(1u + random() % 255); // serial number
        break;
    case 4:
        page[18] = static_cast<std::uint8_t>(page[18] + (random() % 2 ? 1 : -1)); // sequence
        break;
    default:
        mutateCommentCount(data, size, random);
        break;
    }
}

} // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    std::minstd_rand random(seed);
    if (random() % 3 == 0)
        mutateStructure(data, size, findPages(data, size), random);
    else
        size = LLVMFuzzerMutate(data, size, maxSize);
    if (random() % 8 != 0)
        fixChecksums(data, findPages(data, size));
    return size;
}
