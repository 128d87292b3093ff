#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace varomel::convert {

// Where the audio of an MP3 lies: after the ID3v2 tags that lead it (and any run of zero
// padding a tag left behind) and before an APEv2 and an ID3v1 tag at its end.
struct AudioBytes {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The audio of the MP3 open on `fd` (a regular file of `fileSize` bytes), which must begin
// with an MPEG audio frame. The file is read as any user's file: sizes that its tags give are
// checked against the file. The failure says why, as "holds no MP3 audio (...)".
std::expected<AudioBytes, std::string> locateAudio(int fd, std::uint64_t fileSize);

// Creates `mp3` as the encoder does (see createMp3: the empty ID3v2.4 tag of `tagRoom` bytes
// for the tag step, none for 0) and puts the audio of `earlier` behind it byte for byte:
// what a conversion writes before its tags are copied, when `earlier` was encoded from the
// same samples with the same settings. So a file whose tags alone changed is tagged anew
// without being decoded and encoded again.
enum class KeptAudioFailure { earlierMp3, newMp3 };
struct KeptAudioError {
    KeptAudioFailure failure;
    std::string reason;
};
std::expected<void, KeptAudioError> writeKeptAudio(const std::filesystem::path& earlier,
                                                   const std::filesystem::path& mp3,
                                                   std::size_t tagRoom);

} // namespace varomel::convert
