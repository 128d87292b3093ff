// libFuzzer target for the converter's tools. Each input is saved as a file, since the
// readers open files, and handed to every reader below in turn: the container reader, the
// comment readers, the tag copy as varomel-tags does it (into an MP3 that already carries a
// tag of its own), and the whole decoder as varomel-decode runs it.
//
// A new reader of untrusted bytes joins with one line in `readers`; its source belongs in
// varomel_tags_core or varomel_decode_core (converter/CMakeLists.txt), which this target links.

#include "decodefile.h"
#include "headers.h"
#include "id3writer.h"
#include "oggtags.h"
#include "utf8repair.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace varomel::tags;
using varomel::container::AudioHeaders;
using varomel::container::Codec;
using varomel::container::readAudioHeaders;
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
        OggTags read = readTags(AudioHeaders{codec, headers->packets}, noNotes());
        if (codec == headers->codec)
            tags = std::move(read);
    }
    static const fs::path mp3 = scratchFile(".mp3");
    writeFile(mp3, taggedMp3());
    (void)writeId3v24(mp3, tags);
}

// What `varomel-decode IN.ogg` does, its audio thrown away.
void decode(const Input& input) {
    static std::FILE* const nowhere = std::fopen("/dev/null", "wb");
    varomel::decode::WavWriter out(nowhere);
    std::vector<std::string> notes;
    (void)varomel::decode::decodeFile(input.file, out, true, notes);
}

using Reader = void (*)(const Input&);

constexpr Reader readers[] = {
    readAndCopyTags,
    [](const Input& input) { (void)repairUtf8(input.bytes); },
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
