#include "sync/StaleMp3s.h"

#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"

#include <algorithm>
#include <QDir>

namespace varomel {

namespace {

// Whether the source's new MP3 is there: delivered in this run, or the MP3 the record says
// this source was delivered as and still is.
bool hasNewMp3(const PlannedFile& queued, const OutputRecord& record, const OutputDirectory& folder,
               const std::set<const PlannedFile*>& delivered, bool dryRun) {
    if (queued.step == PlanStep::Convert || queued.step == PlanStep::Retag)
        return dryRun || delivered.contains(&queued);
    if (queued.step != PlanStep::Skip)
        return false;
    const RecordEntry* there = record.find(queued.key);
    if (!there || there->adopted || !sameSource(*there, queued))
        return false;
    const std::optional<FileStamp> now = stampOf(folder, queued.mp3);
    return now && stillDelivered(*there, *now, record.comparison());
}

// Why the entry's MP3 is stale, or none when its source keeps it.
std::optional<QString> staleBecause(const OutputPlan& plan, const OutputRecord& record,
                                    const OutputDirectory& folder, const LibraryScope& scope,
                                    const RecordEntry& entry, const QString& key,
                                    const std::set<const PlannedFile*>& delivered, bool dryRun) {
    if (const PlannedFile* queued = plan.plannedFor(entry)) {
        if (queued->key == key || !hasNewMp3(*queued, record, folder, delivered, dryRun))
            return std::nullopt;
        return u"its source " + entry.sourcePath() + u" now has its MP3 as " + queued->destination;
    }
    if (scope.presenceOf(entry.sourcePath()) != LibraryScope::Presence::Gone)
        return std::nullopt;
    return u"its source " + entry.sourcePath() + u" is gone";
}

// The MP3 at its name, when that is still the file the record says was delivered.
std::optional<FileStamp> deliveredThere(const RecordEntry& entry, const OutputRecord& record,
                                        const OutputDirectory& folder) {
    const std::optional<FileStamp> there = stampOf(folder, entry.mp3);
    if (!there || !stillDelivered(entry, *there, record.comparison()))
        return std::nullopt;
    return there;
}

QString shown(const QString& text) {
    QString line = displayPath(text);
    for (QChar& c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    return line;
}

} // namespace

StaleDecision staleMp3s(const OutputPlan& plan, const OutputRecord& record,
                        const OutputDirectory& folder, const LibraryScope& scope,
                        const std::set<const PlannedFile*>& delivered, bool dryRun) {
    StaleDecision decision;
    if (!scope.unreadable().isEmpty()) {
        decision.skipped = scope.unreadable().constFirst();
        return decision;
    }
    for (const QString& folder : scope.holdingNone())
        decision.notes << u"--delete skipped for " + folder.chopped(1) +
                              u": it holds none of the files the record knows there (is a disk "
                              u"or share not mounted?); nothing made from them is removed";
    for (auto it = record.entries().cbegin(); it != record.entries().cend(); ++it) {
        const auto why =
            staleBecause(plan, record, folder, scope, it.value(), it.key(), delivered, dryRun);
        if (!why)
            continue;
        if (it.value().adopted)
            decision.forgets << it.key();
        else
            decision.stale.push_back({it.key(), it.value(), *why});
    }
    std::sort(decision.stale.begin(), decision.stale.end(),
              [](const StaleMp3& a, const StaleMp3& b) { return a.entry.mp3 < b.entry.mp3; });
    return decision;
}

Result<bool> removeRecordedMp3(const StaleMp3& stale, OutputRecord& record,
                               OutputDirectory& folder) {
    Result<std::optional<RecordEntry>> now = record.beginDelivery(stale.key);
    if (!now)
        return std::unexpected(now.error());
    if (!*now || (*now)->source != stale.entry.source || (*now)->mp3 != stale.entry.mp3) {
        record.rollback(); // another batch has delivered there meanwhile
        return false;
    }
    // Removed only while it is the very file just looked at.
    const std::optional<FileStamp> there = deliveredThere(stale.entry, record, folder);
    const Result<bool> removed =
        there ? folder.remove(stale.entry.mp3, judgedAs(*there, folder)) : Result<bool>(false);
    if (!removed) {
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
    return *removed;
}

void noteFoldersHoldingNone(LibraryScope& scope, const OutputRecord& record) {
    for (const QString& folder : scope.folders()) {
        bool known = false;
        bool present = false;
        for (auto it = record.entries().cbegin(); it != record.entries().cend() && !present; ++it) {
            const QString source = it.value().sourcePath();
            if (!source.startsWith(folder))
                continue;
            known = true;
            present = scope.presenceOf(source) == LibraryScope::Presence::There;
        }
        if (known && !present)
            scope.noteHoldsNone(folder);
    }
}

Removal listStale(const std::vector<StaleMp3>& stale, const OutputRecord& record,
                  const OutputDirectory& folder, std::optional<int> most, std::FILE* stream) {
    Removal removal;
    for (const StaleMp3& mp3 : stale) {
        if (most && removal.removed >= *most) {
            ++removal.overCap;
            continue;
        }
        if (!deliveredThere(mp3.entry, record, folder))
            continue;
        ++removal.removed;
        std::fprintf(stream, "would remove %s: %s\n",
                     qUtf8Printable(shown(joinPath(folder.path(), mp3.entry.mp3))),
                     qUtf8Printable(shown(mp3.why)));
    }
    std::fflush(stream);
    return removal;
}

QString overCapLine(int most, int overCap) {
    return u"--max-delete " + QString::number(most) + u": " + QString::number(overCap) +
           u" more MP3 files were not removed";
}

Removal removeStale(const std::vector<StaleMp3>& stale, OutputRecord& record,
                    OutputDirectory& folder, std::optional<int> most, std::FILE* stream,
                    std::FILE* errors) {
    Removal removal;
    const QString& outputFolder = folder.path();
    for (const StaleMp3& mp3 : stale) {
        if (most && removal.removed >= *most) {
            ++removal.overCap;
            continue;
        }
        const Result<bool> removed = removeRecordedMp3(mp3, record, folder);
        if (!removed) {
            ++removal.failed;
            std::fprintf(errors, "varomel: %s\n",
                         qUtf8Printable(shown(removed.error().description)));
            continue;
        }
        if (!*removed)
            continue;
        ++removal.removed;
        folder.removeEmptyFolders(mp3.entry.mp3);
        std::fprintf(stream, "removed %s: %s\n",
                     qUtf8Printable(shown(joinPath(outputFolder, mp3.entry.mp3))),
                     qUtf8Printable(shown(mp3.why)));
    }
    for (const Failure& unsynced : folder.syncRemovals()) {
        ++removal.failed;
        std::fprintf(errors, "varomel: %s\n", qUtf8Printable(shown(unsynced.description)));
    }
    std::fflush(stream);
    return removal;
}

void forgetAdopted(const QStringList& keys, OutputRecord& record) {
    for (const QString& key : keys) {
        if (!record.beginDelivery(key))
            return;
        if (!record.erase(key) || !record.commit())
            record.rollback();
    }
}

} // namespace varomel
