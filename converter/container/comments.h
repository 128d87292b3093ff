#pragma once

#include "headers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varomel::container {

// One comment "NAME=value"; names are upper-cased, as Vorbis comment names ignore case. Both
// are valid UTF-8 (see repairUtf8).
struct CommentField {
    std::string name;
    std::string value;
};

// A picture from a METADATA_BLOCK_PICTURE comment, an Ogg FLAC PICTURE block, or an older
// tagger's COVERART comment (a front cover; its type from COVERARTMIME).
struct PictureBlock {
    std::uint32_t type = 0; // the ID3 APIC picture types use the same numbers
    std::string mimeType;
    std::string description; // UTF-8
    std::string data;
};

struct Comments {
    std::vector<CommentField> fields; // in file order; a name may repeat
    std::vector<PictureBlock> pictures;
};

// Reads the comments and pictures from the headers of the stream the converter decodes
// (Vorbis, Opus, Speex or FLAC): the one reading both the MP3's tags and the names made from
// tags use. Damaged or missing comments and pictures are skipped with a note, a line each on
// `notes` (past 20 only counted), empty comments without one. A comment header with more
// comments, or a comment larger, than any real file has is refused as a whole with a note:
// no tags. COVERART and COVERARTMIME come as pictures, not as fields.
Comments readComments(const AudioHeaders& headers, std::vector<std::string>& notes);

} // namespace varomel::container
