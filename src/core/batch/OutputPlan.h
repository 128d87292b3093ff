#pragma once

#include "batch/CommandLine.h"
#include "batch/LibraryScope.h"
#include "convert/Destination.h"
#include "record/OutputRecord.h"

#include <cstdio>
#include <optional>
#include <QHash>
#include <QString>
#include <vector>

namespace varomel {

class FileQueue;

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

// What planning reads besides the queue and the options: how the output folder compares
// names, and its record (none when there is none to use).
struct PlanContext {
    NameComparison comparison;
    const OutputRecord* record = nullptr;
    const LibraryScope* scope = nullptr;
    const OutputDirectory* folder = nullptr; // the MP3 files are looked at through it
    QString lameOptions; // the settings as the record keeps them (see settingsByEffect)
    QString id3Version;
};

// Every queued input's MP3, decided before the run: named after the input (in the output
// folder, or below it in the input's own folder with --keep-folders, every name made safe for
// a stick) or by the --name pattern, and keyed as the output folder compares names. The first
// input queued for a key keeps it; a later one, an input that lies at that name, and a key the
// record gives to another source that is still there are clashes (refused, or numbered with
// --on-clash number). Looked up for --update (by the record where it knows the MP3) and
// --no-clobber.
struct OutputPlan {
    std::vector<PlannedFile> files; // in queue order
    int toConvert = 0;              // to be made: converted, or retagged
    int retagged = 0;               // of those, to be retagged
    int skipped = 0;
    int refused = 0;
    int passedOver = 0;
    int edited = 0;

    // The run's rule: row `position` of the queue `requeue` leaves is the position-th file to
    // convert; its folder is made when its MP3 is delivered.
    DestinationRule destinationRule() const;
    // The file to convert (or retag) in row `position` of that queue; null for any other row.
    const PlannedFile* converted(int position) const;
    // Whether a recorded MP3 still belongs to its source for `key`: the source is not proven
    // gone (LibraryScope), and this run does not name its MP3 otherwise.
    bool ownerKeeps(const RecordEntry& entry, const QString& key) const;
    // The planned file of the source the record entry names (by its place in its library,
    // by path, or by identity); null when that source is not queued.
    const PlannedFile* plannedFor(const RecordEntry& entry) const;
    // Turns the files at these queue positions to PassOver. They keep the MP3 name they
    // claimed, so that no other input's MP3 replaces a file of theirs.
    void passOver(const std::vector<int>& positions);
    // Leaves in the queue only the files to convert, in order.
    void requeue(FileQueue& queue) const;
    // The failure lines of the refused files, the lines of the MP3 files changed after they
    // were made, and what --dry-run prints.
    void reportRefusals(std::FILE* stream) const;
    void reportEdited(std::FILE* stream) const;
    void printDryRun(std::FILE* stream, ExistingMp3 rule) const;

private:
    friend class Planner;
    std::vector<int> m_converted;      // the index in `files` of each file to convert
    QHash<QString, int> m_bySource;    // source, and place in its library -> index in `files`
    QMultiHash<QString, int> m_byName; // file name -> index in `files`
    QHash<QPair<quint64, quint64>, int> m_bySourceNode; // device and inode -> index
    const LibraryScope* m_scope = nullptr;
};

// The settings as they shape an MP3: an option spelled at the converter's own default
// (`--quality 2`, `--id3 2.4`) is the same as none.
std::pair<QString, QString> settingsByEffect(const QString& encoder, const QString& id3);

// `places` holds, for each row of the queue, where the input was found.
OutputPlan planOutputs(const FileQueue& queue, const std::vector<QueuedPlace>& places,
                       const QString& outputFolder, const BatchOptions& options,
                       const PlanContext& context);

// Whether the record's entry names this source. By its place in its library: the same path
// below the same folder (a changed file is still the same source), or below another folder
// (a copy of the library, another computer's view of it) with the same size and time or the
// same bytes. Two files at one path in two libraries with other content are two sources.
// Entries of older records name sources by path, or by identity (a source renamed).
bool sameSource(const RecordEntry& entry, const PlannedFile& file);

// Whether a file is still the MP3 the record says was delivered. Where the file system keeps
// times coarsely (FAT keeps two seconds), a time within that counts as the same.
bool stillDelivered(const RecordEntry& entry, const FileStamp& now, NameComparison comparison);

// Where a listed name was found: below the current folder, keeping its folder there with
// --keep-folders; a name outside it as if named directly.
QueuedPlace listedPlace(const QString& name, const QString& currentFolder);

// The relative folder of a walked file below the folder argument it was found in.
QString walkedFolder(const QString& row, const QString& root);

} // namespace varomel
