#pragma once

#include "record/OutputRecord.h"
#include "sync/LibraryScope.h"
#include "sync/OutputPlan.h"

#include <cstdio>
#include <optional>
#include <set>
#include <vector>

namespace varomel {

// A recorded MP3 that --delete removes, and why.
struct StaleMp3 {
    QString key;
    RecordEntry entry;
    QString why;
};

// What --delete decided: the MP3 files to remove, and the lines that say what it will not do.
struct StaleDecision {
    std::vector<StaleMp3> stale;
    // Why deletion is off for the whole run (something of the library could not be read);
    // none when it goes on.
    std::optional<QString> skipped;
    QStringList notes;   // said on standard error; each makes the run end as failed
    QStringList forgets; // adopted entries whose source is gone: their MP3s stay, unrecorded
};

// The MP3 files the record says the program made whose source is proven gone (LibraryScope:
// all of the library read, the source's folder listed in this run on the source's device, and
// no such file), or whose source this run names otherwise (a changed pattern) and has its new
// MP3: delivered in this run (`delivered`), or one the record says it delivered from this
// source and that is still as delivered; with `dryRun`, any it would convert. A source that
// is there and not queued keeps its MP3, and so does one the run refused or could not reach.
// Nothing made from a part of the library that is away (a folder argument holding none, a
// folder on another device that shows none of the record's files, a folder that is a file
// now) is removed, and each such folder is said once (notes). A folder on another device
// where sources the record knows are queued is the same disk under another number: a source
// missing there is gone. An MP3 the record only adopted (found up to date, not delivered) is never
// removed.
StaleDecision staleMp3s(const OutputPlan& plan, const OutputRecord& record,
                        const OutputDirectory& folder, const LibraryScope& scope,
                        const std::set<const PlannedFile*>& delivered, bool dryRun);

// The folder arguments where the walk found no file at all while the record knows sources
// under them (what an unmounted disk or share leaves): noted in the scope, so that nothing
// under them counts as gone; --delete says so for each (StaleDecision::notes). A folder
// argument that holds new files and none of the known ones is no such place: those are gone.
void noteFoldersHoldingNone(LibraryScope& scope, const OutputRecord& record);

// How many MP3 files went, how many could not be removed, and how many were left over for
// the cap of --max-delete.
struct Removal {
    int removed = 0;
    int failed = 0;
    int overCap = 0;
};

// --dry-run --delete: what removeStale would do now, a line per MP3 that would go, within the
// cap `most` as removeStale keeps it.
Removal listStale(const std::vector<StaleMp3>& stale, const OutputDirectory& folder,
                  std::optional<int> most, std::FILE* stream);

// What is said when the cap of --max-delete left MP3 files in place.
QString overCapLine(int most, int overCap);

// Removes each MP3 that is still the file the record says was delivered, with the folders
// that leaves empty, and its entry; a file that has changed since stays with its entry, and
// the entry of a file that is gone goes. At most `most` files go (--max-delete). A line per MP3
// removed on `stream`; a failure named on `errors`. The removals reach the device before it returns
// (OutputDirectory::syncRemovals).
Removal removeStale(const std::vector<StaleMp3>& stale, OutputRecord& record,
                    OutputDirectory& folder, std::optional<int> most, std::FILE* stream,
                    std::FILE* errors);

// Removes one recorded MP3 and its entry in one transaction, when the entry is still the one
// read and the file still the one delivered (a file changed since stays with its entry; the
// entry of a file that is gone goes); true when the file was removed, a failure with its
// cause when nothing changed.
Result<bool> removeRecordedMp3(const StaleMp3& stale, OutputRecord& record,
                               OutputDirectory& folder);

// Forgets adopted entries whose source is gone; their MP3 files stay.
void forgetAdopted(const QStringList& keys, OutputRecord& record);

} // namespace varomel
