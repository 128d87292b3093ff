#pragma once

#include "oggprobe.h"

#include <expected>
#include <filesystem>
#include <ostream>
#include <string>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>
#include <utility>
#include <vector>

namespace varomel::tags {

// A picture from a METADATA_BLOCK_PICTURE comment (or an Ogg FLAC PICTURE block).
struct Picture {
    unsigned int type = 0; // the ID3 APIC picture types use the same numbers
    TagLib::String mimeType;
    TagLib::String description;
    TagLib::ByteVector data;
};

// One comment "NAME=value"; names are upper-cased, as Vorbis comment names ignore case.
struct Field {
    std::string name;
    TagLib::String value;
};

struct OggTags {
    std::vector<Field> fields; // in file order; a name may repeat
    std::vector<Picture> pictures;
};

// Reads the comment header of an Ogg Vorbis, Opus or FLAC file. Damaged or missing comments
// and pictures are skipped with a note on `notes`; only a file that cannot be read is an error.
std::expected<OggTags, std::string> readOggTags(const std::filesystem::path& file, OggAudio codec,
                                                std::ostream& notes);

} // namespace varomel::tags
