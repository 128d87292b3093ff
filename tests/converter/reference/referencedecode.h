#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varomel::reference {

// What one decoder made of a file: its samples per channel and their format.
struct Count {
    std::string decoder; // "varomel-decode", "libvorbisfile", "opusfile" or "libFLAC"
    unsigned int rate = 0;
    unsigned int channels = 0;
    std::uint64_t frames = 0;
};

// Our decoder next to the codec's reference library on the same file.
struct Comparison {
    std::optional<Count> ours;      // nullopt: our decoder refused the file (exit status 1)
    std::string oursMessage;        // why it refused, or its notes
    std::optional<Count> reference; // nullopt: no reference for the codec, or it refused too

    // Our decoder succeeded with fewer samples than the reference decodes: a short file
    // counted as converted.
    bool short_() const;
    std::string describe() const;
};

// Decodes `file` with our decoder (to nowhere) and with the reference library of the codec
// our decoder finds in it: libvorbisfile for Vorbis, opusfile for Opus, libFLAC for FLAC
// (native or in Ogg). Speex has no reference here.
Comparison compare(const std::filesystem::path& file);

} // namespace varomel::reference
