#pragma once

#include "oggtags.h"

#include <expected>
#include <filesystem>
#include <string>

namespace varomel::tags {

// Replaces every tag of an MP3 file with one ID3v2.4 tag (UTF-8 text) holding `tags`:
// the common fields as their own frames, TRACKTOTAL and DISCTOTAL folded into TRCK and
// TPOS as "n/total", every other field as a TXXX frame of its name, pictures as APIC.
// Tags without fields or pictures leave the file without any tag.
std::expected<void, std::string> writeId3v24(const std::filesystem::path& mp3, const OggTags& tags);

} // namespace varomel::tags
