#include "sync/StaleMp3s.h"

#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"

#include <algorithm>
#include <QDir>

namespace varomel {

using namespace Qt::Literals::StringLiterals;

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
    return now && stillDeliveredAt(*there, folder, queued.mp3, *now);
}

// The parts of the library that are away rather than gone, each said once, in the order met.
class AwayFolders {
public:
    void note(const QString& folder, LibraryScope::Absence absence) {
        if (m_folders.contains(folder))
            return;
        m_folders << folder;
        m_notes << u"--delete skipped for " + folder + u": " + reasonOf(absence) +
                       u"; nothing made from them is removed";
    }
    // Whether the source lies in one of them.
    bool holds(const QString& source) const {
        return std::any_of(m_folders.begin(), m_folders.end(), [&source](const QString& folder) {
            return source.size() > folder.size() && source.startsWith(folder) &&
                   source.at(folder.size()) == u'/';
        });
    }
    const QStringList& notes() const { return m_notes; }

private:
    static QString reasonOf(LibraryScope::Absence absence) {
        switch (absence) {
        case LibraryScope::Absence::HoldsNone:
            return u"it holds none of the files the record knows there (is a disk or share not "
                   u"mounted?)"_s;
        case LibraryScope::Absence::OtherDevice:
            return u"it lies on another disk than the one its files were read from (is a disk "
                   u"or share not mounted?)"_s;
        case LibraryScope::Absence::NowAFile:
            return u"it is a file now, not the folder of the files the record knows there"_s;
        }
        return {};
    }

    QStringList m_folders; // without a final "/"
    QStringList m_notes;
};

// Whether the record's files are in sight in a folder that lies on another device than a
// source of it was read from: some source the record knows below it is queued there in this
// run. Then the disk is there under another number (mounted again, or by another driver), and
// a source missing there is gone; an empty mount point shows none. Asked once per folder.
class FilesInSight {
public:
    FilesInSight(const OutputPlan& plan, const OutputRecord& record)
        : m_plan(plan), m_record(record) {}

    bool in(const QString& folder) {
        auto known = m_seen.constFind(folder);
        if (known == m_seen.cend())
            known = m_seen.insert(folder, anyQueuedBelow(folder + u'/'));
        return known.value();
    }

private:
    bool anyQueuedBelow(const QString& prefix) const {
        const auto& entries = m_record.entries();
        return std::any_of(entries.cbegin(), entries.cend(), [this, &prefix](const auto& entry) {
            const QString source = entry.sourcePath();
            if (!source.startsWith(prefix))
                return false;
            const PlannedFile* queued = m_plan.plannedFor(entry);
            return queued && queued->placePath() == source;
        });
    }

    const OutputPlan& m_plan;
    const OutputRecord& m_record;
    QHash<QString, bool> m_seen;
};

// Why the entry's MP3 is stale, or none when its source keeps it or is away.
std::optional<QString> staleBecause(const OutputPlan& plan, const OutputRecord& record,
                                    const OutputDirectory& folder, const LibraryScope& scope,
                                    const RecordEntry& entry, const QString& key,
                                    const std::set<const PlannedFile*>& delivered, bool dryRun,
                                    AwayFolders& away, FilesInSight& inSight) {
    if (const PlannedFile* queued = plan.plannedFor(entry)) {
        if (queued->key == key || !hasNewMp3(*queued, record, folder, delivered, dryRun))
            return std::nullopt;
        return u"its source " + entry.sourcePath() + u" now has its MP3 as " + queued->destination;
    }
    const LibraryScope::Look look = scope.look(entry.sourcePath(), entry.sourceStamp.device);
    const bool renumbered = look.presence == LibraryScope::Presence::Away &&
                            look.absence == LibraryScope::Absence::OtherDevice &&
                            inSight.in(look.folder);
    if (look.presence == LibraryScope::Presence::Away && !renumbered)
        away.note(look.folder, look.absence);
    if (look.presence != LibraryScope::Presence::Gone && !renumbered)
        return std::nullopt;
    return u"its source " + entry.sourcePath() + u" is gone";
}

// The MP3 at its name, when that is still the file the record says was delivered.
std::optional<FileStamp> deliveredThere(const RecordEntry& entry, const OutputDirectory& folder) {
    const std::optional<FileStamp> there = stampOf(folder, entry.mp3);
    if (!there || !stillDeliveredAt(entry, folder, entry.mp3, *there))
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
    AwayFolders away;
    FilesInSight inSight(plan, record);
    for (const QString& folder : scope.holdingNone())
        away.note(folder.chopped(1), LibraryScope::Absence::HoldsNone);
    for (auto it = record.entries().cbegin(); it != record.entries().cend(); ++it) {
        const auto why = staleBecause(plan, record, folder, scope, it.value(), it.key(), delivered,
                                      dryRun, away, inSight);
        if (!why)
            continue;
        if (it.value().adopted)
            decision.forgets << it.key();
        else
            decision.stale.push_back({it.key(), it.value(), *why});
    }
    // What is said to stay, stays: a source of a folder that is away may be queued elsewhere
    // (a copy of it, a file of the same identity), and its MP3 is still not removed.
    std::erase_if(decision.stale,
                  [&away](const StaleMp3& mp3) { return away.holds(mp3.entry.sourcePath()); });
    decision.forgets.removeIf([&away, &record](const QString& key) {
        return away.holds(record.find(key)->sourcePath());
    });
    decision.notes = away.notes();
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
    // Removed only while it is the very file just looked at. One changed since delivery stays,
    // and so does its entry: it tells every later run that the file there is a person's
    // change of the program's MP3, never to be replaced by another source's.
    const std::optional<FileStamp> there = stampOf(folder, stale.entry.mp3);
    if (there && !stillDeliveredAt(stale.entry, folder, stale.entry.mp3, *there)) {
        record.rollback();
        return false;
    }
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
        if (scope.holdsFiles(folder))
            continue;
        const auto& entries = record.entries();
        if (std::any_of(entries.cbegin(), entries.cend(), [&folder](const RecordEntry& entry) {
                return entry.sourcePath().startsWith(folder);
            }))
            scope.noteHoldsNone(folder);
    }
}

Removal listStale(const std::vector<StaleMp3>& stale, const OutputDirectory& folder,
                  std::optional<int> most, std::FILE* stream) {
    Removal removal;
    for (const StaleMp3& mp3 : stale) {
        if (most && removal.removed >= *most) {
            ++removal.overCap;
            continue;
        }
        if (!deliveredThere(mp3.entry, folder))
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
