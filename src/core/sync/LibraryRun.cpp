#include "sync/LibraryRun.h"

#include "convert/OutputFolderReady.h"
#include "library/AudioSignature.h"
#include "library/FileList.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "queue/FileQueue.h"
#include "sync/StaleMp3s.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <QDir>
#include <QSet>
#include <sys/stat.h>

namespace varomel {

void notePlaces(const FileQueue& queue, const QString& root, std::vector<QueuedPlace>& places) {
    const QString prefix = root.isEmpty() || root.endsWith(u'/') ? root : root + u'/';
    while (int(places.size()) < queue.count()) {
        const int position = int(places.size()) + 1;
        places.push_back(root.isEmpty()
                             ? QueuedPlace{}
                             : QueuedPlace{root, walkedFolder(queue.rowText(position), prefix)});
    }
}

void reportLinkedFolders(const std::vector<QueuedPlace>& places) {
    QSet<QString> seen;
    for (const QueuedPlace& place : places) {
        if (place.root.isEmpty() || place.folder.isEmpty())
            continue;
        // Each folder on the way once, from the outside in: a link's own subfolders are not
        // links of their own.
        QString folder = place.root;
        for (const QStringView part : QStringView(place.folder).split(u'/')) {
            folder += u'/' + part.toString();
            if (seen.contains(folder))
                continue;
            seen.insert(folder);
            struct stat status {};
            if (::lstat(nativeBytes(folder).constData(), &status) != 0 || !S_ISLNK(status.st_mode))
                continue;
            std::fprintf(stderr,
                         "varomel: warning: %s is a link to %s; its files are taken once, under "
                         "the link's name\n",
                         qUtf8Printable(displayPath(folder)),
                         qUtf8Printable(displayPath(resolvedPath(folder))));
            break;
        }
    }
}

void notePlainlyNotAudio(const FileQueue& queue, int firstRow, std::vector<int>& rows) {
    for (int position = firstRow; position <= queue.count(); ++position)
        if (isPlainlyNotAudio(queue.rowText(position)))
            rows.push_back(position);
}

bool queueListedFiles(const BatchOptions& options, FileQueue& queue,
                      std::vector<QueuedPlace>& places, LibraryScope& scope) {
    if (!options.filesFrom)
        return true;
    const auto names = readFileList(*options.filesFrom, options.nulSeparated);
    if (!names) {
        std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(names.error()));
        return false;
    }
    const QString current = QDir::currentPath();
    for (const QString& name : *names) {
        if (fileKind(name) == FileKind::Folder)
            continue;
        queue.addRow(name);
        places.push_back(listedPlace(name, current));
        scope.addFile(name);
    }
    return true;
}

LibraryOutput openLibraryOutput(const QString& outputFolder, const BatchOptions& options,
                                bool anythingQueued) {
    LibraryOutput output;
    if (!anythingQueued)
        return output;
    // The run itself says why a folder that cannot be made cannot be used.
    const bool writable = !options.dryRun && makeOutputFolderReady(outputFolder).has_value();
    output.folder =
        OutputDirectory::open(outputFolder, writable ? OutputDirectory::Access::Write
                                                     : OutputDirectory::Access::ReadOnly);
    bool foreign = false;
    output.record = OutputRecord::open(
        output.folder, writable,
        // The record is read again before --delete: what it says of a row is said once.
        [said = std::make_shared<QSet<QString>>()](const QString& notice) {
            if (!said->contains(notice)) {
                said->insert(notice);
                std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(displayPath(notice)));
            }
        },
        &foreign);
    if (output.record && writable)
        output.record->tidySettledParts(output.folder);
    output.comparison = output.folder.names();
    // A file of another program's in the record's place is left alone, as said; a record
    // that should be written and cannot be makes every delivery one to name.
    output.recordUnusable = !options.dryRun && !output.record && !foreign;
    return output;
}

PlanContext LibraryOutput::context(const LibraryScope& scope, const BatchOptions& options) const {
    return {comparison,
            record.get(),
            &scope,
            &folder,
            options.lameOptions.value_or(QString()),
            options.id3Version.value_or(QString())};
}

void noteEmptyLibraries(LibraryScope& scope, const LibraryOutput& output) {
    if (output.record)
        noteFoldersHoldingNone(scope, *output.record);
}

QString holdOutputFolder(LibraryOutput& output, const QString& outputFolder) {
    RunLock::removeEndedRunsLeftovers(outputFolder);
    output.lock = RunLock::take(outputFolder);
    // Without a lock of its own a run writes part files that name no owner: no later run can
    // tell whether this one still writes them, so none removes them.
    return output.lock ? output.lock->partPattern() : QStringLiteral(".varomel-part-XXXXXX");
}

namespace {

// What the record says of an up-to-date MP3 from now on.
RecordEntry foundEntry(const PlannedFile& file, const RecordEntry* known,
                       const OutputDirectory& folder, const BatchOptions& options) {
    RecordEntry entry;
    if (known) {
        entry = *known;
        if (file.mp3IdentityMoved && file.atName) {
            entry.mp3Inode = file.atName->inode;
            entry.mp3ChangedNs = file.atName->changedNs;
        }
    } else {
        const std::optional<FileStamp> mp3 = stampOf(folder, file.mp3);
        const auto [encoder, id3] = settingsByEffect(options.lameOptions.value_or(QString()),
                                                     options.id3Version.value_or(QString()));
        entry.mp3 = file.mp3;
        entry.encoder = encoder;
        entry.id3 = id3;
        entry.pattern = options.namePattern.value_or(QString());
        entry.mp3Size = mp3 ? mp3->size : 0;
        entry.mp3ModifiedNs = mp3 ? mp3->modifiedNs : 0;
        if (mp3 && folder.keepsChangeTimes()) { // an edit from now on shows as after a delivery
            entry.mp3Inode = mp3->inode;
            entry.mp3ChangedNs = mp3->changedNs;
        }
        entry.mp3Hash = mp3HashAt(folder, file.mp3, mp3);
        entry.deliveredNs = entry.mp3ModifiedNs; // made then, as far as anyone can tell
        entry.adopted = true;
    }
    entry.source = file.source;
    entry.root = file.root;
    entry.relative = file.relative;
    entry.sourceStamp = file.sourceStamp.value_or(entry.sourceStamp);
    return entry;
}

} // namespace

void recordPlanFindings(const OutputPlan& plan, const BatchOptions& options,
                        const OutputDirectory& folder, OutputRecord* record) {
    if (!record)
        return;
    bool begun = false;
    for (const PlannedFile& file : plan.files) {
        if (file.step != PlanStep::Skip || !file.recordAsFound)
            continue;
        // One transaction for all: a library found anew is thousands of rows.
        if (!begun && !(begun = record->beginWriting().has_value()))
            return;
        const Result<std::optional<RecordEntry>> now = record->current(file.key);
        if (!now)
            return;
        // Another batch may have recorded something else there meanwhile.
        const RecordEntry* known = record->find(file.key);
        const bool unchanged =
            (!known && !*now) || (known && *now && (*now)->deliveredNs == known->deliveredNs);
        if (unchanged && !record->put(foundEntry(file, known, folder, options))) {
            record->rollback();
            return;
        }
    }
    if (begun && !record->commit())
        record->rollback();
}

bool dryRun(const OutputPlan& plan, const BatchOptions& options, const LibraryOutput& output,
            const LibraryScope& scope) {
    plan.reportRefusals(stderr);
    plan.reportEdited(stderr);
    plan.printDryRun(stdout, options.existing);
    if (!options.deleteStale || !output.record)
        return plan.refused > 0;
    const StaleDecision decision = staleMp3s(plan, *output.record, output.folder, scope, {}, true);
    if (decision.skipped) {
        std::fprintf(stderr, "varomel: --delete skipped: %s\n",
                     qUtf8Printable(displayPath(*decision.skipped)));
        return true;
    }
    for (const QString& note : decision.notes)
        std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(displayPath(note)));
    const Removal removal = listStale(decision.stale, output.folder, options.maxDelete, stdout);
    if (removal.overCap > 0)
        std::fprintf(stderr, "varomel: %s\n",
                     qUtf8Printable(overCapLine(*options.maxDelete, removal.overCap)));
    return plan.refused > 0 || !decision.notes.isEmpty() || removal.overCap > 0;
}

} // namespace varomel
