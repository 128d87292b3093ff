#pragma once

#include "oggtags.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace varomel::tags {

using TagWriter = std::expected<void, std::string> (*)(const std::filesystem::path&,
                                                       const OggTags&);

// The tag step's settings, as `--id3 2.3|2.4` and `--then-remove FILE` give them.
struct TagStep {
    TagWriter write = nullptr; // set by the constructor's default below
    std::vector<std::filesystem::path> thenRemove;
    TagStep();
};

// Reads the tag step's options from argv[next] on and leaves `next` at the first other
// word; false when one is wrong.
bool readTagOptions(int argc, char** argv, int& next, TagStep& step);

// Copies the tags of `input` into `mp3`. Notes and the failure, if any, go to stderr as
// "varomel-tags: FILE ...", a line each, as the converter's callers read them.
bool copyTags(const std::filesystem::path& input, const std::filesystem::path& mp3,
              TagWriter write);

// The room to leave at the start of the MP3 for the tag that copyTags(input, ..., write)
// will write there in place, without moving the audio; 0 when it would not be written in
// place (ID3v2.3, no tags, an input that cannot be read: copyTags reports those).
std::size_t tagRoom(const std::filesystem::path& input, TagWriter write);

// Renames the tagged `mp3` to `final`, so that `final` appears complete, and then removes
// the step's files in order (a sentinel last); a file that cannot be removed is left.
bool placeAndClean(const std::filesystem::path& mp3, const std::filesystem::path& final,
                   const TagStep& step);

} // namespace varomel::tags
