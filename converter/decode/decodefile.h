#pragma once

#include "wavwriter.h"

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace varomel::decode {

// Decodes the audio of a file, whatever its name says: Ogg Vorbis, Opus, FLAC or Speex (the
// first audio stream of each link, every link of a chain in order), Ogg in a RIFF/WAVE
// wrapper, or native FLAC. Refuses, with the reason, what it cannot decode completely, and
// what holds no audio. What it passed over without refusing the file (a length it could not
// check, bytes after the stream) is added to `notes`, a line each.
// `checkLength` false skips the length comparison (to measure what it costs).
std::expected<void, std::string> decodeFile(const std::filesystem::path& file, WavWriter& out,
                                            bool checkLength, std::vector<std::string>& notes);

// What was decoded: the audio's format (before any mix down to stereo) and its length.
struct Decoded {
    PcmFormat format;
    std::uint64_t frames = 0;
};

// decodeFile into `out` as WAV, with its notes on stderr as the converter's callers read
// them: "varomel-decode: IN ...", a line each. The failure is left to the caller: a failed
// write into an encoder that has gone is the encoder's failure, not the decoder's.
std::expected<Decoded, std::string> decodeWithNotes(const char* input, std::FILE* out,
                                                    bool checkLength);

// The same into an encoder in this process; `showNotes` false leaves the notes out (a second
// decode of a file whose notes were shown).
std::expected<Decoded, std::string> decodeWithNotes(const char* input, PcmOutput& out,
                                                    bool checkLength, bool showNotes = true);

// The decoder's failure on stderr, as its notes.
void reportDecodeFailure(const char* input, const std::string& reason);

} // namespace varomel::decode
