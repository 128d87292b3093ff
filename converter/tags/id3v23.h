#pragma once

#include "oggtags.h"

#include <expected>
#include <string>
#include <taglib/tbytevector.h>

namespace varomel::tags {

// The whole ID3v2.3 tag of `tags` (header and frames, no padding), or empty when there is
// nothing to write. Put together byte by byte: TagLib would turn a 2.4 tag into 2.3 its own
// way (genres as numbers, some text as Latin-1, several values apart by NUL).
std::expected<TagLib::ByteVector, std::string> renderId3v23(const OggTags& tags);

} // namespace varomel::tags
