#pragma once

#include "record/OutputRecord.h"

#include <optional>
#include <QString>

namespace varomel {

// What a batch does with one queued input.
enum class PlanStep {
    Convert,  // its MP3 is made
    Retag,    // --update: only its tags changed: the MP3 made before gets them, its audio kept
    Skip,     // its MP3 is there and stays (--update, --no-clobber)
    Edited,   // --update: its MP3 was changed after it was made, and stays as it is
    Refuse,   // missing, no MP3 can be named for it, or its name is another file's (a clash)
    PassOver, // taken from a folder by -e '*' and plainly not audio: left quietly
};

// Where a queued input was found: the folder argument it was walked from (or the current
// folder for a listed name inside it; empty for a file named directly) and its folder below
// that.
struct QueuedPlace {
    QString root;
    QString folder;
};

struct PlannedFile {
    QString input;
    QString source;      // the input's absolute path, as given
    QString root;        // the folder it was found under, links resolved: its library
    QString relative;    // its path below that folder, which a copy of the library keeps
    QString destination; // the MP3's path; empty when refused for want of a name
    QString mp3;         // the MP3's path below the output folder
    QString key;         // that path as the output folder's file system compares names
    PlanStep step = PlanStep::Convert;
    QString refusal;       // why, naming the file
    bool replaces = false; // an MP3 is at the name now, and the rule lets the run replace it
    // What lay at the MP3's name when the plan looked (none: the name was free). A delivery
    // replaces only this very file, unchanged, and takes a free name only while it is free.
    std::optional<FileStamp> atName;
    // The MP3 at the name is the one delivered, its bytes unchanged, under a new file number
    // or change time (a copy of the output folder, a hard link): the record takes them in.
    bool mp3IdentityMoved = false;
    std::optional<FileStamp> sourceStamp; // the input as planning found it
    // The record is told before the run: an MP3 it did not know yet that is judged up to
    // date (adopted), or a known one whose source now lies elsewhere or was copied.
    bool recordAsFound = false;
    mutable std::optional<std::optional<QByteArray>> hash; // of its bytes, once asked for
    // Retag: the record's entry of the MP3 made before from the same audio, which the new tags
    // go to; at another name when the tags changed the name (--name), and then it moves.
    std::optional<RecordEntry> earlier;

    // The path a record entry of this source names: its place in its library.
    QString placePath() const;
};

} // namespace varomel
