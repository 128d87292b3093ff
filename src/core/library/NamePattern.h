#pragma once

#include "library/TrackTags.h"

#include <expected>
#include <QString>
#include <QStringList>
#include <vector>

namespace varomel {

// What a name pattern is filled with for one input.
struct NameFields {
    TrackTags tags;
    QString folder;   // the input's folder below the folder argument it was found in, or ""
    QString baseName; // the input's file name without its last extension
};

// A pattern such as "{artist}/{album}/{track} {title}" that names each MP3 below the output
// folder. "/" separates folders; every placeholder is replaced by its field, and a field that
// is missing by its default:
//   {artist} "Unknown Artist"; {albumartist} the artist; {album} "Unknown Album";
//   {title} and {name} the input's base name; {track} "00" (a number is zero-padded to two
//   digits); {disc} "1"; {date} "Unknown Date"; {year} (the date's first four digits in a
//   row) "Unknown Year"; {genre} "Unknown Genre"; {folder} nothing.
// Tags are composed (NFC). {folder} keeps its own folders; any other "/" in a field becomes
// part of one name. Each folder and file name is made safe (SafeName.h), and empty ones are
// left out.
class NamePattern {
public:
    // A usage error's text when the pattern is empty or holds an unknown or unclosed
    // placeholder.
    static std::expected<NamePattern, QString> parse(const QString& pattern);

    // The MP3's path below the output folder, its names joined by "/", ending in ".mp3".
    QString pathFor(const NameFields& fields) const;

    // Whether the pattern uses the tags, which then have to be read.
    bool needsTags() const { return m_needsTags; }

private:
    struct Piece {
        QString literal;    // text as written, or
        QString field = {}; // a placeholder's name
    };
    std::vector<Piece> m_pieces;
    bool m_needsTags = false;
};

// The placeholders a pattern may use, for the usage text.
QStringList namePlaceholders();

} // namespace varomel
