#pragma once

#include "batch/OutputPlan.h"
#include "record/OutputRecord.h"

#include <cstdio>
#include <set>
#include <vector>

namespace varomel {

// A recorded MP3 that --delete removes, and why.
struct StaleMp3 {
    QString key;
    RecordEntry entry;
    QString why;
};

// The MP3 files the record says the program made whose source is gone, or whose source this
// run names otherwise (a changed pattern) and has its new MP3 (delivered in this run, in
// `delivered`, or up to date; with `dryRun`, any it would convert). A source that is there
// and not queued keeps its MP3, and so does one the run refused.
std::vector<StaleMp3> staleMp3s(const OutputPlan& plan, const OutputRecord& record,
                                const std::set<const PlannedFile*>& delivered, bool dryRun);

// --dry-run --delete: one line per MP3 that would go.
void listStale(const std::vector<StaleMp3>& stale, const QString& outputFolder, std::FILE* stream);

// Removes each MP3 that is still the file the record says was delivered, with the folders
// that leaves empty, and its entry; a file that has changed since is left and only its entry
// goes. A line per MP3 removed on `stream`; a failure named on `errors`. The removals reach
// the device before it returns (OutputDirectory::syncRemovals). Returns how many went, and
// how many could not be removed.
struct Removal {
    int removed = 0;
    int failed = 0;
};
Removal removeStale(const std::vector<StaleMp3>& stale, OutputRecord& record,
                    OutputDirectory& folder, std::FILE* stream, std::FILE* errors);

} // namespace varomel
