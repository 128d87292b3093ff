// varomel-tags: the converter's helper for Ogg files.
//
//   varomel-tags --codec IN.ogg     prints vorbis, opus or flac, or fails naming what IN holds
//   varomel-tags IN.ogg OUT.mp3     copies the comments and pictures of IN into OUT (ID3v2.4)
//
// Works on bytes only and never consults the locale, so UTF-8 tags survive under LC_ALL=C.
// Problems that do not stop the copy (a bad picture, a bad comment) are noted on stderr.

#include "id3writer.h"
#include "oggprobe.h"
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

int printCodec(const std::filesystem::path& ogg) {
    const auto codec = probeOggAudio(ogg);
    if (!codec)
        return fail(ogg, codec.error());
    std::cout << codecName(*codec) << '\n';
    return 0;
}

int copyTags(const std::filesystem::path& ogg, const std::filesystem::path& mp3) {
    const auto codec = probeOggAudio(ogg);
    if (!codec)
        return fail(ogg, codec.error());
    std::ostringstream notes;
    const auto tags = readOggTags(ogg, *codec, notes);
    printNotes(ogg, notes.str());
    if (!tags)
        return fail(ogg, tags.error());
    if (const auto written = writeId3v24(mp3, *tags); !written)
        return fail(mp3, written.error());
    return 0;
}

int usage() {
    std::cerr << "usage: varomel-tags --codec IN.ogg\n"
                 "       varomel-tags IN.ogg OUT.mp3\n";
    return exitUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return usage();
    const std::string_view first = argv[1];
    if (first == "--codec")
        return printCodec(argv[2]);
    if (first.starts_with("-"))
        return usage();
    return copyTags(argv[1], argv[2]);
}
