#pragma once

#include "convert/Destination.h"
#include "record/OutputRecord.h"
#include "sync/BatchOptions.h"
#include "sync/LibraryScope.h"
#include "sync/Mp3Names.h"
#include "sync/PlannedFile.h"
#include "sync/SourceIdentity.h"

#include <cstdio>
#include <optional>
#include <QHash>
#include <QString>
#include <vector>

namespace varomel {

class FileQueue;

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
    // gone (LibraryScope: there, away or out of sight), and this run does not name its MP3
    // otherwise. A name whose source is gone is free for another.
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

// `places` holds, for each row of the queue, where the input was found.
OutputPlan planOutputs(const FileQueue& queue, const std::vector<QueuedPlace>& places,
                       const QString& outputFolder, const BatchOptions& options,
                       const PlanContext& context);

} // namespace varomel
