// varomel-tags: copies the tags of the audio stream the converter decodes into the MP3.
//
//   varomel-tags IN OUT.mp3     copies the comments and pictures of IN into OUT (ID3v2.4)
//
// IN is whatever varomel-decode decodes: Ogg Vorbis, Opus, FLAC or Speex (the first audio
// stream of a multiplexed or chained file), Ogg in a RIFF/WAVE wrapper, or native FLAC.
// Works on bytes only and never consults the locale, so UTF-8 tags survive under LC_ALL=C.
// Problems that do not stop the copy (a bad picture, a bad comment) are noted on stderr.

#include "headers.h"
#include "id3writer.h"
#include "oggtags.h"

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using namespace varomel::tags;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int fail(const std::filesystem::path& file, const std::string& reason) {
    std::cerr << "varomel-tags: " << file.string() << ' ' << reason << '\n';
    return exitFailure;
}

// Prefixes every note with the tool and file name, one line each.
void printNotes(const std::filesystem::path& file, const std::string& notes) {
    std::istringstream lines(notes);
    for (std::string line; std::getline(lines, line);)
        std::cerr << "varomel-tags: " << file.string() << ": " << line << '\n';
}

int copyTags(const std::filesystem::path& input, const std::filesystem::path& mp3) {
    const auto headers = varomel::container::readAudioHeaders(input);
    if (!headers)
        return fail(input, headers.error());
    std::ostringstream notes;
    const OggTags tags = readTags(*headers, notes);
    printNotes(input, notes.str());
    if (const auto written = writeId3v24(mp3, tags); !written)
        return fail(mp3, written.error());
    return 0;
}

int usage() {
    std::cerr << "usage: varomel-tags IN OUT.mp3\n";
    return exitUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]).starts_with("-"))
        return usage();
    return copyTags(argv[1], argv[2]);
}
