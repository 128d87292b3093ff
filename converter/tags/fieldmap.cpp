/*
 * Maps tag field names such as TITLE or TRACKNUMBER to the ID3v2 frames that carry them. Each row
 * gives the field, the kind of content, the ID3v2.4 frame id and the ID3v2.3 frame id. Then comes
 * an optional string whose use depends on the kind: the role for credits, the TXXX description for
 * user text, the UFID owner for the track id. Alias rows also name the field they stand in for.
 * Where 2.3 lacks a frame, the columns differ: dates go to TDRC or TDOR versus TYER or TORY, and
 * credits and performers go to TIPL or TMCL versus IPLS.
 */
#include "fieldmap.h"

#include <algorithm>
#include <array>

namespace varomel::tags {
namespace {

using K = FrameKind;

// The public mapping most taggers follow (their names for the MusicBrainz ids included), so
// that players, library managers and taggers find each field where they look for it. Where
// ID3v2.3 has no frame of its own, the 2.3 column names the frame the common taggers write
// there all the same, which readers of 2.3 understand.
constexpr std::array mappings{
    FieldMapping{"TITLE", K::Text, "TIT2", "TIT2"},
    FieldMapping{"SUBTITLE", K::Text, "TIT3", "TIT3"},
    FieldMapping{"GROUPING", K::Text, "TIT1", "TIT1"},
    FieldMapping{"ALBUM", K::Text, "TALB", "TALB"},
    FieldMapping{"DISCSUBTITLE", K::Text, "TSST", "TSST"},
    FieldMapping{"ARTIST", K::Text, "TPE1", "TPE1"},
    FieldMapping{"ALBUMARTIST", K::Text, "TPE2", "TPE2"},
    FieldMapping{"ALBUM ARTIST", K::Text, "TPE2", "TPE2", {}, "ALBUMARTIST"},
    FieldMapping{"CONDUCTOR", K::Text, "TPE3", "TPE3"},
    FieldMapping{"REMIXER", K::Text, "TPE4", "TPE4"},
    FieldMapping{"COMPOSER", K::Text, "TCOM", "TCOM"},
    FieldMapping{"LYRICIST", K::Text, "TEXT", "TEXT"},
    FieldMapping{"ORIGINALARTIST", K::Text, "TOPE", "TOPE"},
    FieldMapping{"ORIGINALALBUM", K::Text, "TOAL", "TOAL"},
    FieldMapping{"ORIGINALLYRICIST", K::Text, "TOLY", "TOLY"},
    FieldMapping{"GENRE", K::Text, "TCON", "TCON"},
    FieldMapping{"ORGANIZATION", K::Text, "TPUB", "TPUB"},
    FieldMapping{"LABEL", K::Text, "TPUB", "TPUB", {}, "ORGANIZATION"},
    FieldMapping{"COPYRIGHT", K::Text, "TCOP", "TCOP"},
    FieldMapping{"ENCODEDBY", K::Text, "TENC", "TENC"},
    FieldMapping{"ENCODERSETTINGS", K::Text, "TSSE", "TSSE"},
    FieldMapping{"ISRC", K::Text, "TSRC", "TSRC"},
    FieldMapping{"BPM", K::Text, "TBPM", "TBPM"},
    FieldMapping{"KEY", K::Text, "TKEY", "TKEY"},
    FieldMapping{"LANGUAGE", K::Text, "TLAN", "TLAN"},
    FieldMapping{"MEDIA", K::Text, "TMED", "TMED"},
    FieldMapping{"MOOD", K::Text, "TMOO", "TMOO"},
    FieldMapping{"COMPILATION", K::Text, "TCMP", "TCMP"},
    FieldMapping{"TITLESORT", K::Text, "TSOT", "TSOT"},
    FieldMapping{"ALBUMSORT", K::Text, "TSOA", "TSOA"},
    FieldMapping{"ARTISTSORT", K::Text, "TSOP", "TSOP"},
    // Readers look for this one in either place.
    FieldMapping{"ALBUMARTISTSORT", K::Text, "TSO2", "TSO2", "ALBUMARTISTSORT"},
    FieldMapping{"COMPOSERSORT", K::Text, "TSOC", "TSOC"},
    FieldMapping{"MOVEMENTNAME", K::Text, "MVNM", "MVNM"},
    FieldMapping{"MOVEMENT", K::Text, "MVIN", "MVIN"},
    FieldMapping{"TRACKNUMBER", K::Number, "TRCK", "TRCK"},
    FieldMapping{"DISCNUMBER", K::Number, "TPOS", "TPOS"},
    FieldMapping{"DATE", K::Date, "TDRC", "TYER"},
    FieldMapping{"YEAR", K::Date, "TDRC", "TYER", {}, "DATE"},
    FieldMapping{"ORIGINALDATE", K::Date, "TDOR", "TORY"},
    FieldMapping{"ORIGINALYEAR", K::Date, "TDOR", "TORY", {}, "ORIGINALDATE"},
    FieldMapping{"COMMENT", K::Comment, "COMM", "COMM"},
    FieldMapping{"DESCRIPTION", K::Comment, "COMM", "COMM", {}, "COMMENT"},
    FieldMapping{"LYRICS", K::Lyrics, "USLT", "USLT"},
    FieldMapping{"UNSYNCEDLYRICS", K::Lyrics, "USLT", "USLT", {}, "LYRICS"},
    FieldMapping{"WEBSITE", K::Url, "WOAR", "WOAR"},
    FieldMapping{"ARRANGER", K::Credit, "TIPL", "IPLS", "arranger"},
    FieldMapping{"ENGINEER", K::Credit, "TIPL", "IPLS", "engineer"},
    FieldMapping{"PRODUCER", K::Credit, "TIPL", "IPLS", "producer"},
    FieldMapping{"MIXER", K::Credit, "TIPL", "IPLS", "mix"},
    FieldMapping{"DJMIXER", K::Credit, "TIPL", "IPLS", "DJ-mix"},
    FieldMapping{"PERFORMER", K::Musician, "TMCL", "IPLS"},
    FieldMapping{"MUSICBRAINZ_TRACKID", K::UniqueId, "UFID", "UFID", "http://musicbrainz.org"},
    FieldMapping{"MUSICBRAINZ_ALBUMID", K::UserText, "TXXX", "TXXX", "MusicBrainz Album Id"},
    FieldMapping{"MUSICBRAINZ_ARTISTID", K::UserText, "TXXX", "TXXX", "MusicBrainz Artist Id"},
    FieldMapping{"MUSICBRAINZ_ALBUMARTISTID", K::UserText, "TXXX", "TXXX",
                 "MusicBrainz Album Artist Id"},
    FieldMapping{"MUSICBRAINZ_RELEASEGROUPID", K::UserText, "TXXX", "TXXX",
                 "MusicBrainz Release Group Id"},
    FieldMapping{"MUSICBRAINZ_RELEASETRACKID", K::UserText, "TXXX", "TXXX",
                 "MusicBrainz Release Track Id"},
    FieldMapping{"MUSICBRAINZ_WORKID", K::UserText, "TXXX", "TXXX", "MusicBrainz Work Id"},
    FieldMapping{"MUSICBRAINZ_DISCID", K::UserText, "TXXX", "TXXX", "MusicBrainz Disc Id"},
    FieldMapping{"MUSICBRAINZ_TRMID", K::UserText, "TXXX", "TXXX", "MusicBrainz TRM Id"},
    FieldMapping{"MUSICBRAINZ_ORIGINALARTISTID", K::UserText, "TXXX", "TXXX",
                 "MusicBrainz Original Artist Id"},
    FieldMapping{"MUSICBRAINZ_ORIGINALALBUMID", K::UserText, "TXXX", "TXXX",
                 "MusicBrainz Original Release Id"},
    FieldMapping{"RELEASESTATUS", K::UserText, "TXXX", "TXXX", "MusicBrainz Album Status"},
    FieldMapping{"RELEASETYPE", K::UserText, "TXXX", "TXXX", "MusicBrainz Album Type"},
    FieldMapping{"RELEASECOUNTRY", K::UserText, "TXXX", "TXXX",
                 "MusicBrainz Album Release Country"},
    FieldMapping{"MUSICIP_PUID", K::UserText, "TXXX", "TXXX", "MusicIP PUID"},
    FieldMapping{"ACOUSTID_ID", K::UserText, "TXXX", "TXXX", "Acoustid Id"},
    FieldMapping{"ACOUSTID_FINGERPRINT", K::UserText, "TXXX", "TXXX", "Acoustid Fingerprint"},
};

} // namespace

// The span views a namespace-scope constexpr array that lives for the whole program, so callers
// may keep it.
std::span<const FieldMapping> fieldMappings() {
    return mappings;
}

// Looks up one field and returns its row, or nullptr where the field should not be written. The
// result depends on which fields the file holds, passed in as inFile.
const FieldMapping* mappingOf(std::string_view field, const FieldNames& inFile) {
    // A linear search by exact name, case included; the first matching row is used.
    const auto row = std::ranges::find(mappings, field, &FieldMapping::field);
    // An unknown field yields nothing, and so does an alias row when the file also holds the field
    // it stands for. This means only one value reaches their shared frame. YEAR maps to TDRC in a
    // file without DATE, but yields nothing where DATE exists and takes TDRC itself; LABEL and
    // ORGANIZATION share TPUB the same way.
    if (row == mappings.end() || (!row->aliasOf.empty() && inFile.contains(row->aliasOf)))
        return nullptr;
    // Points into the static table, so the pointer stays valid for as long as the program runs.
    return &*row;
}

} // namespace varomel::tags
