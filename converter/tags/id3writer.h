#pragma once

#include "oggtags.h"

#include <expected>
#include <filesystem>
#include <string>

namespace varomel::tags {

// Replaces every tag of an MP3 file with one ID3v2.4 tag (UTF-8 text) holding `tags`:
// the common fields as their own frames, TRACKTOTAL and DISCTOTAL folded into the first value
// of TRCK and TPOS as "n/total", every other field as a TXXX frame of its name, pictures as APIC.
// Tags without fields or pictures leave the file without any tag.
std::expected<void, std::string> writeId3v24(const std::filesystem::path& mp3, const OggTags& tags);

// The same as one ID3v2.3 tag, for players that read no other version: text as UTF-16 with a
// byte order mark, several values of a field joined with "/", DATE as TYER (and TDAT when it
// names the day). What a 2.3 frame cannot hold whole (a date with more than a day) is kept in
// full in a TXXX frame of the field's name as well; TRCK and TPOS take the first number, and
// a TXXX frame of the field's name the others.
std::expected<void, std::string> writeId3v23(const std::filesystem::path& mp3, const OggTags& tags);

// The size in bytes of the frames writeId3v24 makes of `tags` (0 when there is nothing to
// write). An MP3 that starts with a tag that holds at least as many bytes, and no more than
// 1 KB beyond them (TagLib keeps up to that much padding), gets the new tag written over it,
// without moving the audio.
std::size_t id3v24FramesSize(const OggTags& tags);

} // namespace varomel::tags
