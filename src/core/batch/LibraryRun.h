#pragma once

#include "batch/CommandLine.h"
#include "batch/OutputPlan.h"
#include "record/OutputRecord.h"
#include "record/RunLock.h"

#include <memory>
#include <vector>

namespace varomel {

class FileQueue;
class TerminalProgress;

// The steps a batch takes for a music library, between queueing its inputs and converting.

// Notes the folder of each row queued since the last call: below `root` for a walked folder,
// "" for a file named directly (`root` empty).
void noteFolders(const FileQueue& queue, const QString& root, std::vector<QString>& folders);

// Notes the rows from `firstRow` on whose files are plainly not audio (AudioSignature.h).
void notePlainlyNotAudio(const FileQueue& queue, int firstRow, std::vector<int>& rows);

// Queues the files of --files-from; a folder in the list is passed over, since `find` lists
// every folder beside its files. False, with the message printed, when the list cannot be
// read.
bool queueListedFiles(const BatchOptions& options, FileQueue& queue, std::vector<QString>& folders);

// The output folder as a library batch sees it: how it compares names, and its record.
struct LibraryOutput {
    OutputDirectory folder; // what every delivery, removal and the record go through
    NameComparison comparison;
    std::unique_ptr<OutputRecord> record; // null when there is none to use
    std::unique_ptr<RunLock> lock;        // while the batch writes there
    PlanContext context() const { return {comparison, record.get()}; }
};

// Probes the output folder and opens its record: read-only for --dry-run (which makes
// nothing), otherwise made when missing, with the output folder made first. A record that
// cannot be used is said on standard error, and the batch goes on without it.
LibraryOutput openLibraryOutput(const QString& outputFolder, const BatchOptions& options,
                                bool anythingQueued);

// Before the first delivery: removes the part files of runs killed outright, and takes this
// run's lock in the output folder. The part file name pattern the run writes with.
QString holdOutputFolder(LibraryOutput& output, const QString& outputFolder);

// An up-to-date MP3 whose source was renamed or moved (the record knew it by its identity):
// the record now names the source where it is, so that --delete does not take it for gone.
void recordMovedSources(const OutputPlan& plan, OutputRecord* record);

// --dry-run: prints the plan (and with --delete what would be removed); true when a file was
// refused.
bool dryRun(const OutputPlan& plan, const BatchOptions& options, const LibraryOutput& output,
            const QString& outputFolder);

// Names the refused files, leaves only the files to convert queued, tells the progress line
// what was planned (and passed over) and how long each file is, and hands the encoder settings to
// the converter script through its environment.
void prepareLibraryRun(const OutputPlan& plan, const BatchOptions& options, FileQueue& queue,
                       TerminalProgress& progress);

// VAROMEL_LAME_OPTIONS and VAROMEL_ID3_VERSION as the options ask; when an option is not given
// the variable is removed, so that the script's own default applies.
void handConverterOptions(const BatchOptions& options);

} // namespace varomel
