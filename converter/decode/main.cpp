// varomel-decode: the converter's decoder.
//
//   varomel-decode IN            writes the audio of IN to standard output as 16-bit WAV
//   varomel-decode IN OUT.wav    writes it to OUT.wav
//
// IN may be Ogg Vorbis, Opus, FLAC or Speex (multiplexed with video or chained), Ogg in a
// RIFF/WAVE wrapper, or native FLAC; the content decides, not the name. Every sample the
// file holds is decoded and counted against the length the stream declares; a file that
// cannot be decoded completely, or holds no audio, fails with the reason on stderr and exit
// status 1. What it passes over without failing (a stream that declares no length, bytes
// after the last page) is noted on stderr.
// --no-length-check skips that comparison, to measure what it costs.

#include "decodefile.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int usage() {
    std::cerr << "usage: varomel-decode [--no-length-check] IN [OUT.wav]\n";
    return exitUsage;
}

std::FILE* openOutput(const char* path) {
    if (path != nullptr)
        return std::fopen(path, "wb");
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return stdout;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool checkLength = !(argc > 1 && std::string_view(argv[1]) == "--no-length-check");
    if (!checkLength)
        ++first;
    const int operands = argc - first;
    if (operands < 1 || operands > 2 || std::string_view(argv[first]).starts_with("-"))
        return usage();
    const char* input = argv[first];
    const char* output = operands == 2 ? argv[first + 1] : nullptr;
    std::FILE* out = openOutput(output);
    if (out == nullptr) {
        std::perror((std::string("varomel-decode: ") + output).c_str());
        return exitFailure;
    }
    static char buffer[1 << 16];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    const auto decoded = varomel::decode::decodeWithNotes(input, out, checkLength);
    if (output != nullptr && std::fclose(out) != 0 && decoded) {
        std::perror((std::string("varomel-decode: ") + output).c_str());
        return exitFailure;
    }
    if (!decoded) {
        varomel::decode::reportDecodeFailure(input, decoded.error());
        return exitFailure;
    }
    return 0;
}
