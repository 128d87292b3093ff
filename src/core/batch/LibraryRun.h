#pragma once

#include "batch/CommandLine.h"
#include "batch/OutputPlan.h"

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

// --dry-run: prints the plan; true when a file was refused.
bool dryRun(const OutputPlan& plan, const BatchOptions& options);

// Names the refused files, leaves only the files to convert queued, tells the progress line
// what was planned (and passed over) and how long each file is, and hands the encoder settings to
// the converter script through its environment.
void prepareLibraryRun(const OutputPlan& plan, const BatchOptions& options, FileQueue& queue,
                       TerminalProgress& progress);

// VAROMEL_LAME_OPTIONS and VAROMEL_ID3_VERSION as the options ask; when an option is not given
// the variable is removed, so that the script's own default applies.
void handConverterOptions(const BatchOptions& options);

} // namespace varomel
