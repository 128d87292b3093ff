// varomel-tags: copies the tags of the audio stream the converter decodes into the MP3.
//
//   varomel-tags IN OUT.mp3     copies the comments and pictures of IN into OUT (ID3v2.4)
//   varomel-tags --id3 2.3 IN OUT.mp3   the same as ID3v2.3, for players that read no 2.4
//   varomel-tags IN OUT.mp3 FINAL.mp3   then renames OUT to FINAL, so FINAL appears complete
//   varomel-tags --then-remove FILE ... IN OUT.mp3 FINAL.mp3
//                               once FINAL is in place, removes each FILE in the order given
//                               (the converter script's sentinel last); a FILE that cannot
//                               be removed is left for the caller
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
#include <vector>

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

using TagWriter = std::expected<void, std::string> (*)(const std::filesystem::path&,
                                                       const OggTags&);

int copyTags(const std::filesystem::path& input, const std::filesystem::path& mp3,
             TagWriter write) {
    const auto headers = varomel::container::readAudioHeaders(input);
    if (!headers)
        return fail(input, headers.error());
    std::ostringstream notes;
    const OggTags tags = readTags(*headers, notes);
    printNotes(input, notes.str());
    if (const auto written = write(mp3, tags); !written)
        return fail(mp3, written.error());
    return 0;
}

// The converter script would need one more program (mv) for this, once per file.
int moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error)
        return fail(from, "cannot be renamed to " + to.string() + ": " + error.message());
    return 0;
}

// The converter script would need one more program (rm) for this, once per file.
void removeQuietly(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

int usage() {
    std::cerr << "usage: varomel-tags [--id3 2.3|2.4] [--then-remove FILE]... IN OUT.mp3 "
                 "[FINAL.mp3]\n";
    return exitUsage;
}

struct Options {
    TagWriter write = writeId3v24;
    std::vector<std::filesystem::path> thenRemove;
    int first = 1; // the first operand
};

// Reads the options before the operands; false when one is wrong.
bool readOptions(int argc, char** argv, Options& options) {
    int& next = options.first;
    while (next + 1 < argc) {
        const std::string_view option = argv[next];
        if (option == "--id3") {
            const std::string_view version = argv[next + 1];
            if (version != "2.3" && version != "2.4")
                return false;
            options.write = version == "2.3" ? writeId3v23 : writeId3v24;
        } else if (option == "--then-remove") {
            options.thenRemove.emplace_back(argv[next + 1]);
        } else {
            break;
        }
        next += 2;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options))
        return usage();
    const int first = options.first;
    const int operands = argc - first;
    if (operands < 2 || operands > 3 || std::string_view(argv[first]).starts_with("-") ||
        (operands == 2 && !options.thenRemove.empty()))
        return usage();
    if (const int status = copyTags(argv[first], argv[first + 1], options.write); status != 0)
        return status;
    if (operands == 2)
        return 0;
    if (const int status = moveIntoPlace(argv[first + 1], argv[first + 2]); status != 0)
        return status;
    removeQuietly(options.thenRemove);
    return 0;
}
