/*
 * Finds the record's entries whose MP3 should go, lists them for a dry run, or removes them.
 * staleMp3s passes every record entry through staleBecause and sorts the result by MP3 path.
 * removeStale hands each entry to removeOne, which checks it again inside its own record
 * transaction, so that a delivery another batch made meanwhile is left alone. It then prunes the
 * folders left empty and syncs the removals, counting each removal that could not be synced as a
 * failure.
 */
#include "batch/StaleMp3s.h"

#include "platform/FileKind.h"
#include "platform/NativePath.h"
#include "platform/PathSeparator.h"

#include <QDir>

namespace varomel {

namespace {

// Why the entry's MP3 is stale, or none when its source keeps it.
std::optional<QString> staleBecause(const OutputPlan& plan, const RecordEntry& entry,
                                    const QString& key,
                                    const std::set<const PlannedFile*>& delivered, bool dryRun) {
    // A source still in the plan keeps its MP3 if the plan gives it the same key, or if its new
    // MP3 is not there. A Convert step counts only once it is delivered in this run, or always on
    // a dry run, so a failed conversion never costs the old file.
    if (const PlannedFile* queued = plan.plannedFor(entry)) {
        const bool hasNewMp3 =
            queued->step == PlanStep::Skip ||
            (queued->step == PlanStep::Convert && (dryRun || delivered.contains(queued)));
        if (queued->key == key || !hasNewMp3)
            return std::nullopt;
        return u"its source " + entry.source + u" now has its MP3 as " + queued->destination;
    }
    // A source that is not planned keeps its MP3 while it is still a regular file.
    if (fileKind(entry.source) == FileKind::RegularFile)
        return std::nullopt;
    return u"its source " + entry.source + u" is gone";
}

// Control characters (below 0x20, and 0x7f) become '?', so that a name cannot break the
// one-line-per-MP3 output or move the terminal's cursor.
QString shown(const QString& text) {
    QString line = displayPath(text);
    for (QChar& c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    return line;
}

// Removes one MP3 and its entry in one transaction; false, with the cause, when it stays.
Result<bool> removeOne(const StaleMp3& stale, OutputRecord& record, OutputDirectory& folder) {
    Result<std::optional<RecordEntry>> now = record.beginDelivery(stale.key);
    if (!now)
        return std::unexpected(now.error());
    // The entry is read again under the transaction. If it was erased, or now names another source
    // or MP3, it is left as it is and the result is false.
    if (!*now || (*now)->source != stale.entry.source || (*now)->mp3 != stale.entry.mp3) {
        record.rollback(); // another batch has delivered there meanwhile
        return false;
    }
    const std::optional<FileStamp> there = stampOf(folder, stale.entry.mp3);
    // Only a file whose stamp still matches the recorded delivery is deleted. A missing or changed
    // file counts as removed (true), so its entry is still erased, but the result is false.
    const bool ours = there && stillDelivered(stale.entry, *there, record.comparison());
    if (const Result<bool> removed = ours ? folder.remove(stale.entry.mp3) : true; !removed) {
        record.rollback();
        return std::unexpected(removed.error());
    }
    Result<> erased = record.erase(stale.key);
    if (erased)
        erased = record.commit();
    if (!erased) {
        record.rollback();
        return std::unexpected(erased.error());
    }
    return ours;
}

} // namespace

std::vector<StaleMp3> staleMp3s(const OutputPlan& plan, const OutputRecord& record,
                                const std::set<const PlannedFile*>& delivered, bool dryRun) {
    std::vector<StaleMp3> stale;
    for (auto it = record.entries().cbegin(); it != record.entries().cend(); ++it)
        if (const auto why = staleBecause(plan, it.value(), it.key(), delivered, dryRun))
            stale.push_back({it.key(), it.value(), *why});
    // Sorting by MP3 path gives a stable order for the listing and the removals, whatever order
    // the record iterates in.
    std::sort(stale.begin(), stale.end(),
              [](const StaleMp3& a, const StaleMp3& b) { return a.entry.mp3 < b.entry.mp3; });
    return stale;
}

void listStale(const std::vector<StaleMp3>& stale, const QString& outputFolder, std::FILE* stream) {
    for (const StaleMp3& mp3 : stale)
        std::fprintf(stream, "would remove %s: %s\n",
                     qUtf8Printable(shown(joinPath(outputFolder, mp3.entry.mp3))),
                     qUtf8Printable(shown(mp3.why)));
    std::fflush(stream);
}

Removal removeStale(const std::vector<StaleMp3>& stale, OutputRecord& record,
                    OutputDirectory& folder, std::FILE* stream, std::FILE* errors) {
    Removal removal;
    const QString& outputFolder = folder.path();
    for (const StaleMp3& mp3 : stale) {
        const Result<bool> removed = removeOne(mp3, record, folder);
        if (!removed) {
            ++removal.failed;
            std::fprintf(errors, "varomel: %s\n",
                         qUtf8Printable(shown(removed.error().description)));
            continue;
        }
        // False means the entry changed elsewhere or the file was not ours: no line and no count.
        if (!*removed)
            continue;
        ++removal.removed;
        folder.removeEmptyFolders(mp3.entry.mp3);
        std::fprintf(stream, "removed %s: %s\n",
                     qUtf8Printable(shown(joinPath(outputFolder, mp3.entry.mp3))),
                     qUtf8Printable(shown(mp3.why)));
    }
    // Sync failures surface only here, after all removals, so each one adds to the failed count.
    for (const Failure& unsynced : folder.syncRemovals()) {
        ++removal.failed;
        std::fprintf(errors, "varomel: %s\n", qUtf8Printable(shown(unsynced.description)));
    }
    std::fflush(stream);
    return removal;
}

} // namespace varomel
