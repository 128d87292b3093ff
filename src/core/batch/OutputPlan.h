#pragma once

#include "batch/CommandLine.h"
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
    Skip,     // its MP3 is there and stays (--update, --no-clobber)
    Refuse,   // missing, no MP3 can be named for it, or its name is another file's (a clash)
    PassOver, // taken from a folder by -e '*' and plainly not audio: left quietly
};

struct PlannedFile {
    QString input;
    QString source;      // the input's absolute path, as the record names sources
    QString destination; // the MP3's path; empty when refused for want of a name
    QString relative;    // the MP3's path below the output folder
    QString key;         // that path as the output folder's file system compares names
    PlanStep step = PlanStep::Convert;
    QString refusal;       // why, naming the file
    bool replaces = false; // an MP3 is at the name now, and the rule lets the run replace it
    std::optional<FileStamp> sourceStamp; // the input as planning found it
};

// What planning reads besides the queue and the options: how the output folder compares
// names, and its record (none when there is none to use).
struct PlanContext {
    NameComparison comparison;
    const OutputRecord* record = nullptr;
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
    int toConvert = 0;
    int skipped = 0;
    int refused = 0;
    int passedOver = 0;

    // The run's rule: row `position` of the queue `requeue` leaves is the position-th file to
    // convert; its folder is made when its MP3 is delivered.
    DestinationRule destinationRule() const;
    // The file to convert in row `position` of that queue; null for any other row.
    const PlannedFile* converted(int position) const;
    // Whether a recorded MP3 still belongs to its source for `key`: the source is there, and
    // this run does not name its MP3 otherwise.
    bool ownerKeeps(const RecordEntry& entry, const QString& key) const;
    // The planned file of the input the record names `source` (by path or by identity);
    // null when that source is not queued.
    const PlannedFile* plannedFor(const RecordEntry& entry) const;
    // Turns the files at these queue positions to PassOver. They keep the MP3 name they
    // claimed, so that no other input's MP3 replaces a file of theirs.
    void passOver(const std::vector<int>& positions);
    // Leaves in the queue only the files to convert, in order.
    void requeue(FileQueue& queue) const;
    // The failure lines of the refused files, and what --dry-run prints.
    void reportRefusals(std::FILE* stream) const;
    void printDryRun(std::FILE* stream, ExistingMp3 rule) const;

private:
    friend class Planner;
    std::vector<int> m_converted;   // the index in `files` of each file to convert
    QHash<QString, int> m_bySource; // source -> index in `files`
    QHash<QPair<quint64, quint64>, int> m_bySourceNode; // device and inode -> index
};

// `folders` holds, for each row of the queue, the folder the input lies in below the folder it
// was found in ("" when named directly).
OutputPlan planOutputs(const FileQueue& queue, const std::vector<QString>& folders,
                       const QString& outputFolder, const BatchOptions& options,
                       const PlanContext& context);

// Whether the record's entry names this source: by its path, or by its identity (a source
// reached by another path, through a link).
bool sameSource(const RecordEntry& entry, const QString& source,
                const std::optional<FileStamp>& stamp);

// Whether a file is still the MP3 the record says was delivered. Where the file system keeps
// times coarsely (FAT keeps two seconds), a time within that counts as the same.
bool stillDelivered(const RecordEntry& entry, const FileStamp& now, NameComparison comparison);

// Makes the folder of a planned MP3 when it is delivered.
Result<> makeFolderFor(const QString& destination, const QString& input);

// The folder a listed name keeps with --keep-folders: its folder below the current one, or ""
// for a name outside it.
QString listedFolder(const QString& name, const QString& currentFolder);

// The relative folder of a walked file below the folder argument it was found in.
QString walkedFolder(const QString& row, const QString& root);

} // namespace varomel
