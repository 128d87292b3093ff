#pragma once

#include "headers.h"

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

// The comments and pictures of the stream the converter decodes, as the container reader
// reads them (container::readComments), in TagLib's types; its notes go to `notes`, a line
// each.
OggTags readTags(const container::AudioHeaders& headers, std::ostream& notes);

} // namespace varomel::tags
