// varomel-convert: the converter script's one program a file. It decodes IN into lame's
// library, then copies the tags into the MP3 and puts it in place:
//
//   varomel-convert [--as-script NAME] [--id3 2.3|2.4] [--then-remove FILE]...
//                   [--audio-from OLD.mp3] IN PART.mp3 FINAL.mp3 -- [LAME OPTION]...
//
// LAME OPTION... are lame's quality and bit rate options as the lame program takes them (see
// lameoptions.h; none: -V2), and the MP3 is the one the lame program makes of the same
// samples with them. For an ID3v2.4 tag PART.mp3 begins with an empty tag large enough for
// the one to come, so that the tag is written over it and the audio is written once. Then
// PART.mp3 is tagged as varomel-tags tags it, renamed to FINAL.mp3, and each FILE removed in
// the order given. The decoder's and the tag step's notes and failures go to stderr as those
// of varomel-decode and varomel-tags.
//
// With --audio-from OLD.mp3, where only IN's tags changed since OLD.mp3 was made of it with
// the same LAME OPTIONs, IN is not decoded: PART.mp3 is made of the same empty tag and OLD's
// audio byte for byte (everything but its ID3v2, APEv2 and ID3v1 tags, see keptaudio.h), then
// tagged and put in place as above. The MP3 is the one a conversion of IN would give.
//
// Exit status: 0 done; 1 the decoder failed; 2 usage; 3 the encoder failed (its options, or
// the MP3 could not be written); 4 the tags could not be written or the MP3 not put in place;
// 5 the Info frame that lame left out could not be added (see infoframe.h); 6 OLD.mp3 could
// not be read or holds no MP3 audio ("varomel-convert: OLD.mp3 holds no MP3 audio (...)").
//
// Where lame resampled (a rate above 48 kHz, a low bit rate or quality), a note says so, as
// "varomel-convert: IN was resampled from 96000 Hz to 48000 Hz ...".
//
// With --as-script NAME, the converter script NAME has handed this program the rest of its
// work, and the program ends as the script would (see scriptend.h): on a failure or a stop,
// PART.mp3, FINAL.mp3 and each FILE are removed; a failure is told as NAME's and exits 1.

#include "decodeahead.h"
#include "decodefile.h"
#include "infoframe.h"
#include "keptaudio.h"
#include "lameencoder.h"
#include "lameoptions.h"
#include "length.h"
#include "scriptend.h"
#include "segmentedencoder.h"
#include "tagstep.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exitDecoder = 1;
constexpr int exitUsage = 2;
constexpr int exitEncoder = 3;
constexpr int exitTags = 4;
constexpr int exitInfoFrame = 5;
constexpr int exitEarlierMp3 = 6;

int usage() {
    std::cerr
        << "usage: varomel-convert [--as-script NAME] [--id3 2.3|2.4] [--then-remove FILE]... "
           "[--audio-from OLD.mp3] IN PART.mp3 FINAL.mp3 -- [LAME OPTION]...\n";
    return exitUsage;
}

int encoderFailed(const std::string& reason) {
    std::cerr << "varomel-convert: " << reason << '\n';
    return exitEncoder;
}

// A file this long or longer is cut into segments for several threads, where it may use
// more than one: below it, one encoder is as fast (see bench/converter/bench-threads.sh).
constexpr double segmentedFromSeconds = 30;

// The threads a file may use: VAROMEL_THREADS, which the program sets (1 when unset).
unsigned int threadsAllowed() {
    const char* value = std::getenv("VAROMEL_THREADS");
    if (value == nullptr)
        return 1;
    char* end = nullptr;
    const unsigned long threads = std::strtoul(value, &end, 10);
    return end != value && *end == '\0' && threads >= 1 ? unsigned(std::min(threads, 256ul)) : 1u;
}

// How `input` is cut for its threads, or nothing where one encoder does it.
std::optional<varomel::convert::SegmentPlan> segmentPlan(const char* input) {
    const unsigned int threads = threadsAllowed();
    if (threads < 2)
        return std::nullopt;
    std::ifstream in(input, std::ios::binary);
    const auto headers = varomel::container::readAudioHeaders(in);
    if (!headers)
        return std::nullopt;
    const auto seconds = varomel::container::declaredSeconds(in, *headers);
    if (!seconds || *seconds < segmentedFromSeconds)
        return std::nullopt;
    varomel::convert::SegmentPlan plan;
    plan.threads = threads;
    // Every thread a segment at least, and more where the file is long, so that a thread
    // that is slower (the machine is shared) holds the others back less.
    plan.segmentSeconds = std::clamp(*seconds / threads, 5.0, 20.0);
    return plan;
}

// How a decode into an encoder ended: the encoder's failure first (a decode that failed
// because the encoder did is the encoder's), then the decoder's; else the audio is kept.
template <typename Decoding>
int decodeEnded(const char* input, const std::optional<std::string>& encoderFailure,
                const Decoding& decoded, varomel::decode::Decoded& audio) {
    if (encoderFailure)
        return encoderFailed(*encoderFailure);
    if (!decoded) {
        varomel::decode::reportDecodeFailure(input, decoded.error());
        return exitDecoder;
    }
    audio = *decoded;
    return 0;
}

// Decodes into the encoder: on several threads where the file is long and may use them,
// else (or where the segments' encode must be left to one encoder) on one. A decode that
// failed because the encoder did is the encoder's failure.
int transcode(const char* input, const char* part, std::span<const std::string_view> options,
              std::size_t tagRoom, varomel::decode::Decoded& audio) {
    bool notesShown = false;
    if (const auto plan = segmentPlan(input)) {
        auto encoder = varomel::convert::SegmentedEncoder::open(part, options, tagRoom, *plan);
        if (!encoder)
            return encoderFailed(encoder.error());
        const auto decoded = varomel::decode::decodeWithNotes(input, **encoder, true);
        if (!(*encoder)->mustEncodeSerially())
            return decodeEnded(input, (*encoder)->failure(), decoded, audio);
        notesShown = true;
    }
    auto encoder = varomel::convert::LameEncoder::open(part, options, tagRoom);
    if (!encoder)
        return encoderFailed(encoder.error());
    varomel::convert::DecodeAhead ahead(**encoder);
    const auto decoded = varomel::decode::decodeWithNotes(input, ahead, true, !notesShown);
    return decodeEnded(input, (*encoder)->failure(), decoded, audio);
}

// Completes lame's MP3 where it left out its Info frame, and says where it resampled.
int completeMp3(const char* input, const char* part, const varomel::decode::Decoded& audio) {
    const auto mp3 = varomel::convert::completeInfoFrame(part, audio.frames, audio.format.rate);
    if (!mp3) {
        std::cerr << "varomel-convert: " << part << ' ' << mp3.error() << '\n';
        return exitInfoFrame;
    }
    if (mp3->rate != 0 && mp3->rate != audio.format.rate)
        std::cerr << "varomel-convert: " << input << " was resampled from " << audio.format.rate
                  << " Hz to " << mp3->rate
                  << " Hz, as lame encodes it at these settings (an MP3 holds at most 48000 Hz; "
                     "low bit rates and qualities take lower rates)\n";
    return 0;
}

// The script's name after --as-script, or empty.
std::string scriptName(int argc, char** argv, int& next) {
    if (next + 1 >= argc || std::string_view(argv[next]) != "--as-script")
        return {};
    next += 2;
    return argv[next - 1];
}

// The options before IN: the tag step's and --audio-from, in any order; false when one is
// wrong.
bool readOptions(int argc, char** argv, int& next, varomel::tags::TagStep& step,
                 const char*& audioFrom) {
    for (;;) {
        if (!varomel::tags::readTagOptions(argc, argv, next, step))
            return false;
        if (next + 1 >= argc || std::string_view(argv[next]) != "--audio-from")
            return true;
        audioFrom = argv[next + 1];
        next += 2;
    }
}

int tagAndPlace(const char* input, const char* part, const char* final,
                const varomel::tags::TagStep& step) {
    if (!varomel::tags::copyTags(input, part, step.write) ||
        !varomel::tags::placeAndClean(part, final, step))
        return exitTags;
    return 0;
}

// Converts and tags; the exit status as the header says.
int convert(const char* input, const char* part, const char* final,
            std::span<const std::string_view> options, const varomel::tags::TagStep& step) {
    varomel::decode::Decoded audio;
    if (const int status =
            transcode(input, part, options, varomel::tags::tagRoom(input, step.write), audio);
        status != 0)
        return status;
    if (const int status = completeMp3(input, part, audio); status != 0)
        return status;
    return tagAndPlace(input, part, final, step);
}

// lame's options are checked as a conversion checks them, although no audio is encoded: the
// same words fail both ways.
int checkLameOptions(std::span<const std::string_view> options) {
    lame_t lame = lame_init();
    if (lame == nullptr)
        return encoderFailed("lame cannot start (out of memory)");
    const auto applied = varomel::convert::applyLameOptions(lame, options);
    lame_close(lame);
    return applied ? 0 : encoderFailed(applied.error());
}

// Tags the audio of `earlier` anew for `input` (see the header); the exit status likewise.
int retag(const char* earlier, const char* input, const char* part, const char* final,
          std::span<const std::string_view> options, const varomel::tags::TagStep& step) {
    if (const int status = checkLameOptions(options); status != 0)
        return status;
    const auto kept =
        varomel::convert::writeKeptAudio(earlier, part, varomel::tags::tagRoom(input, step.write));
    if (!kept) {
        std::cerr << "varomel-convert: " << kept.error().reason << '\n';
        return kept.error().failure == varomel::convert::KeptAudioFailure::earlierMp3
                   ? exitEarlierMp3
                   : exitEncoder;
    }
    return tagAndPlace(input, part, final, step);
}

} // namespace

int main(int argc, char** argv) {
    varomel::tags::TagStep step;
    int first = 1; // the first operand
    std::string script = scriptName(argc, argv, first);
    const char* audioFrom = nullptr; // OLD.mp3
    if (!readOptions(argc, argv, first, step, audioFrom))
        return usage();
    if (argc - first < 4 || std::string_view(argv[first]).starts_with("-") ||
        std::string_view(argv[first + 3]) != "--")
        return usage();
    const char* input = argv[first];
    const char* part = argv[first + 1];
    const char* final = argv[first + 2];
    std::vector<std::string_view> options(argv + first + 4, argv + argc);
    if (options.empty())
        options = {"-V2"};
    const varomel::convert::ScriptEnd end(std::move(script), part, final, step.thenRemove);
    end.removeLeftoversOnStop();
    const int status = audioFrom != nullptr ? retag(audioFrom, input, part, final, options, step)
                                            : convert(input, part, final, options, step);
    return end.finish(status,
                      varomel::convert::scriptFailure(status, input, part, final, audioFrom));
}
