// varomel-convert: the converter script's one program a file. It decodes IN into the
// encoder, started as its child, then copies the tags into the encoder's MP3 and puts it in
// place:
//
//   varomel-convert [--as-script NAME] [--id3 2.3|2.4] [--then-remove FILE]... IN PART.mp3
//                   FINAL.mp3 -- LAME...
//
// LAME... is the encoder's whole command line (its program looked up in PATH); it reads the
// decoded audio as WAV on its standard input and writes PART.mp3. For an ID3v2.4 tag it is
// also asked to begin PART.mp3 with an empty tag large enough for the one to come, so that
// the tag is written over it and the audio is written once. Then PART.mp3 is tagged
// as varomel-tags tags it, renamed to FINAL.mp3, and each FILE removed in the order given.
// The decoder's and the tag step's notes and failures go to stderr as those of
// varomel-decode and varomel-tags; the encoder's only when it is the cause.
//
// Exit status: 0 done; 1 the decoder failed (this wins over the encoder: an encoder that
// encoded what it got must not hide a failed decode); 2 usage; 3 the encoder failed or could
// not be started; 4 the tags could not be written or the MP3 not put in place; 5 the Info
// frame that lame left out could not be added (see infoframe.h).
//
// Where lame resampled (a rate above 48 kHz, a low bit rate or quality), a note says so, as
// "varomel-convert: IN was resampled from 96000 Hz to 48000 Hz ...".
//
// With --as-script NAME, the converter script NAME has handed this program the rest of its
// work, and the program ends as the script would (see scriptend.h): on a failure or a stop,
// PART.mp3, FINAL.mp3 and each FILE are removed; a failure is told as NAME's and exits 1.

#include "decodefile.h"
#include "encoderchild.h"
#include "infoframe.h"
#include "scriptend.h"
#include "tagstep.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using varomel::convert::EncoderChild;

constexpr int exitDecoder = 1;
constexpr int exitUsage = 2;
constexpr int exitEncoder = 3;
constexpr int exitTags = 4;
constexpr int exitInfoFrame = 5;

int usage() {
    std::cerr
        << "usage: varomel-convert [--as-script NAME] [--id3 2.3|2.4] [--then-remove FILE]... "
           "IN PART.mp3 FINAL.mp3 -- LAME [OPTION]...\n";
    return exitUsage;
}

int encoderFailed(const EncoderChild& encoder, const char* program, int status) {
    std::cerr << encoder.errorOutput();
    std::cerr << "varomel-convert: " << program << " ended with exit status " << status << '\n';
    return exitEncoder;
}

// Decodes into the encoder and waits for it. A decoder that lost its reader (the encoder
// failed) leaves the failure to the encoder.
int transcode(const char* input, char** encoderArgv, varomel::decode::Decoded& audio) {
    auto encoder = EncoderChild::start(encoderArgv);
    if (!encoder) {
        std::cerr << "varomel-convert: " << encoder.error() << '\n';
        return exitEncoder;
    }
    const auto decoded = varomel::decode::decodeWithNotes(input, encoder->input(), true);
    const bool readerGone = !decoded && encoder->stoppedReading();
    const int status = encoder->finish();
    if (!decoded && !(readerGone && status != 0)) {
        varomel::decode::reportDecodeFailure(input, decoded.error());
        return exitDecoder;
    }
    if (status != 0)
        return encoderFailed(*encoder, encoderArgv[0], status);
    audio = *decoded;
    return 0;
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

} // namespace

// The encoder's command line, asked to start its MP3 with an empty ID3v2 tag of `room` bytes
// or more: the tag step then writes over it, and the audio is written once.
std::vector<char*> withTagRoom(char** encoderArgv, std::size_t room, std::string& roomWord) {
    std::vector<char*> argv(encoderArgv, encoderArgv + 1);
    static char id3v2Only[] = "--id3v2-only";
    static char pad[] = "--pad-id3v2-size";
    if (room > 0) {
        roomWord = std::to_string(room);
        argv.insert(argv.end(), {id3v2Only, pad, roomWord.data()});
    }
    for (char** word = encoderArgv + 1; *word != nullptr; ++word)
        argv.push_back(*word);
    argv.push_back(nullptr);
    return argv;
}

// The script's name after --as-script, or empty.
std::string scriptName(int argc, char** argv, int& next) {
    if (next + 1 >= argc || std::string_view(argv[next]) != "--as-script")
        return {};
    next += 2;
    return argv[next - 1];
}

// Converts and tags; the exit status as the header says.
int convert(const char* input, const char* part, const char* final, char** encoder,
            const varomel::tags::TagStep& step) {
    std::string roomWord;
    std::vector<char*> encoderArgv =
        withTagRoom(encoder, varomel::tags::tagRoom(input, step.write), roomWord);
    varomel::decode::Decoded audio;
    if (const int status = transcode(input, encoderArgv.data(), audio); status != 0)
        return status;
    if (const int status = completeMp3(input, part, audio); status != 0)
        return status;
    if (!varomel::tags::copyTags(input, part, step.write) ||
        !varomel::tags::placeAndClean(part, final, step))
        return exitTags;
    return 0;
}

int main(int argc, char** argv) {
    varomel::tags::TagStep step;
    int first = 1; // the first operand
    std::string script = scriptName(argc, argv, first);
    if (!varomel::tags::readTagOptions(argc, argv, first, step))
        return usage();
    if (argc - first < 5 || std::string_view(argv[first]).starts_with("-") ||
        std::string_view(argv[first + 3]) != "--")
        return usage();
    const char* input = argv[first];
    const char* part = argv[first + 1];
    const char* final = argv[first + 2];
    char** encoder = argv + first + 4;
    const varomel::convert::ScriptEnd end(std::move(script), part, final, step.thenRemove);
    end.removeLeftoversOnStop();
    const int status = convert(input, part, final, encoder, step);
    return end.finish(status,
                      varomel::convert::scriptFailure(status, input, part, final, encoder[0]));
}
