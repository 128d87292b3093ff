#pragma once

#include "record/OutputRecord.h"
#include "record/RunLock.h"
#include "sync/BatchOptions.h"
#include "sync/LibraryScope.h"
#include "sync/OutputPlan.h"

#include <memory>
#include <vector>

namespace varomel {

class FileQueue;

// The steps a batch takes for a music library, between queueing its inputs and converting.

// Notes where each row queued since the last call was found: below `root` for a walked
// folder; for a file named directly (`root` empty), in its own folder.
void notePlaces(const FileQueue& queue, const QString& root, std::vector<QueuedPlace>& places);

// Says each folder of the library that the walk reached through a link: its files are taken
// once, under the link's name, and are known by that path in the record.
void reportLinkedFolders(const std::vector<QueuedPlace>& places);

// Notes the rows from `firstRow` on whose files are plainly not audio (AudioSignature.h).
void notePlainlyNotAudio(const FileQueue& queue, int firstRow, std::vector<int>& rows);

// Queues the files of --files-from; a folder in the list is passed over, since `find` lists
// every folder beside its files. False, with the message printed, when the list cannot be
// read.
bool queueListedFiles(const BatchOptions& options, FileQueue& queue,
                      std::vector<QueuedPlace>& places, LibraryScope& scope);

// The output folder as a library batch sees it: how it compares names, and its record.
struct LibraryOutput {
    OutputDirectory folder; // what every delivery, removal and the record go through
    NameComparison comparison;
    std::unique_ptr<OutputRecord> record; // null when there is none to use
    std::unique_ptr<RunLock> lock;        // while the batch writes there
    bool recordUnusable = false;          // one should be written, and cannot be
    PlanContext context(const LibraryScope& scope, const BatchOptions& options) const;
};

// Probes the output folder and opens its record: read-only for --dry-run (which writes
// nothing there, not even a probe file: names compare as the record says the folder did),
// otherwise made when missing, with the output folder made first. A record that cannot be
// used is said on standard error, and the batch goes on without it.
LibraryOutput openLibraryOutput(const QString& outputFolder, const BatchOptions& options,
                                bool anythingQueued);

// Before the first delivery: removes the locks and part files of runs killed outright, and
// takes this run's lock in the output folder. The part file name pattern the run writes with.
QString holdOutputFolder(LibraryOutput& output, const QString& outputFolder);

// Before the run, the record takes in what planning found: an up-to-date MP3 whose source
// was renamed, moved or copied, or lies in a library reached another way, is recorded where
// its source is now, so that --delete does not take it for gone; an MP3 it did not know that
// is judged up to date is adopted, so that -u and --delete know it from the next run on.
void recordPlanFindings(const OutputPlan& plan, const BatchOptions& options,
                        const OutputDirectory& folder, OutputRecord* record);

// Before anything is planned: the folder arguments where the walk found no file while the
// record knows sources under them (an unmounted disk or share) are noted in the scope, so that
// nothing under them counts as gone.
void noteEmptyLibraries(LibraryScope& scope, const LibraryOutput& output);

// --dry-run: prints the plan (and with --delete what would be removed, within --max-delete's
// cap, said as the run says it); true when the run would end as failed: something was refused
// or could not be read, or the cap would leave MP3 files.
bool dryRun(const OutputPlan& plan, const BatchOptions& options, const LibraryOutput& output,
            const LibraryScope& scope);

} // namespace varomel
