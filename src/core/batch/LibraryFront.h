#pragma once

#include "sync/BatchOptions.h"
#include "sync/OutputPlan.h"

namespace varomel {

class FileQueue;
class TerminalProgress;

// The terminal's side of a library run: what the plan decided, said before converting.

// Names the refused files, leaves only the files to convert queued, tells the progress line
// what was planned (and passed over) and how long each file is, and hands the encoder settings to
// the converter script through its environment.
void prepareLibraryRun(const OutputPlan& plan, const BatchOptions& options, FileQueue& queue,
                       TerminalProgress& progress);

// VAROMEL_LAME_OPTIONS and VAROMEL_ID3_VERSION as the options ask; when an option is not given
// the variable is removed, so that the script's own default applies.
void handConverterOptions(const BatchOptions& options);

} // namespace varomel
