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

#include "tagstep.h"

#include <iostream>
#include <string_view>

namespace {

using namespace varomel::tags;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int usage() {
    std::cerr << "usage: varomel-tags [--id3 2.3|2.4] [--then-remove FILE]... IN OUT.mp3 "
                 "[FINAL.mp3]\n";
    return exitUsage;
}

} // namespace

int main(int argc, char** argv) {
    TagStep step;
    int first = 1; // the first operand
    if (!readTagOptions(argc, argv, first, step))
        return usage();
    const int operands = argc - first;
    if (operands < 2 || operands > 3 || std::string_view(argv[first]).starts_with("-") ||
        (operands == 2 && !step.thenRemove.empty()))
        return usage();
    if (!copyTags(argv[first], argv[first + 1], step.write))
        return exitFailure;
    if (operands == 3 && !placeAndClean(argv[first + 1], argv[first + 2], step))
        return exitFailure;
    return 0;
}
