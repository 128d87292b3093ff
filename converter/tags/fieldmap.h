#pragma once

#include <span>
#include <string_view>
#include <unordered_set>

namespace varomel::tags {

// How an ID3 frame holds a Vorbis comment field.
enum class FrameKind {
    Text,     // a text frame of its own (T...); with a `key`, a TXXX of that description too
    Number,   // TRCK or TPOS, "n/total" (the totals are folded in)
    Date,     // TDRC or TDOR; in 2.3 TYER (with TDAT for the day) or TORY
    UserText, // TXXX, its description `key`
    UniqueId, // UFID, its owner `key`
    Url,      // a link frame (W...)
    Comment,  // COMM
    Lyrics,   // USLT
    Credit,   // a role `key` and a name in TIPL (2.4) or IPLS (2.3)
    Musician, // "Name (instrument)" as TMCL (2.4) or IPLS (2.3)
};

// One row of the table that taggers and players share for Vorbis comments and ID3.
struct FieldMapping {
    std::string_view field; // the Vorbis comment name, upper case
    FrameKind kind;
    std::string_view v24; // the frame in ID3v2.4
    std::string_view v23; // the frame in ID3v2.3
    std::string_view key = {};
    // Another spelling of `aliasOf`'s field: it takes the frame only in files without that
    // field, and is kept in a TXXX frame of its own name where the file has both.
    std::string_view aliasOf = {};
};

// Every mapped field; a field not listed goes to a TXXX frame of its own name.
std::span<const FieldMapping> fieldMappings();

using FieldNames = std::unordered_set<std::string_view>;

// The row for `field` in a file whose field names are `inFile`, or nullptr (a TXXX frame of
// its own name). Both the MP3's tags and the names made from tags read fields through it.
const FieldMapping* mappingOf(std::string_view field, const FieldNames& inFile);

} // namespace varomel::tags
