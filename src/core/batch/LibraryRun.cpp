#include "batch/LibraryRun.h"

#include "batch/StaleMp3s.h"
#include "batch/TerminalProgress.h"
#include "batch/TimeLeft.h"
#include "convert/OutputFolderReady.h"
#include "library/AudioSignature.h"
#include "library/FileList.h"
#include "library/TrackInfo.h"
#include "platform/FileKind.h"
#include "platform/NativePath.h"
#include "queue/FileQueue.h"

#include <cstdio>
#include <QDir>

namespace varomel {

void noteFolders(const FileQueue& queue, const QString& root, std::vector<QString>& folders) {
    const QString prefix = root.isEmpty() || root.endsWith(u'/') ? root : root + u'/';
    while (int(folders.size()) < queue.count()) {
        const int position = int(folders.size()) + 1;
        folders.push_back(root.isEmpty() ? QString()
                                         : walkedFolder(queue.rowText(position), prefix));
    }
}

void notePlainlyNotAudio(const FileQueue& queue, int firstRow, std::vector<int>& rows) {
    for (int position = firstRow; position <= queue.count(); ++position)
        if (isPlainlyNotAudio(queue.rowText(position)))
            rows.push_back(position);
}

bool queueListedFiles(const BatchOptions& options, FileQueue& queue,
                      std::vector<QString>& folders) {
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
        folders.push_back(listedFolder(name, current));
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
    output.comparison = output.folder.names();
    output.record = OutputRecord::open(output.folder, writable, [](const QString& notice) {
        std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(displayPath(notice)));
    });
    return output;
}

QString holdOutputFolder(LibraryOutput& output, const QString& outputFolder) {
    RunLock::removeOrphanParts(outputFolder);
    output.lock = RunLock::take(outputFolder);
    // Without a lock of its own a run writes part files that name no owner: no later run can
    // tell whether this one still writes them, so none removes them.
    return output.lock ? output.lock->partPattern() : QStringLiteral(".varomel-part-XXXXXX");
}

void recordMovedSources(const OutputPlan& plan, OutputRecord* record) {
    if (!record)
        return;
    for (const PlannedFile& file : plan.files) {
        const RecordEntry* entry = file.step == PlanStep::Skip ? record->find(file.key) : nullptr;
        if (!entry || entry->source == file.source)
            continue;
        RecordEntry moved = *entry;
        moved.source = file.source;
        if (!record->beginDelivery(file.key))
            return;
        if (!record->put(moved) || !record->commit()) {
            record->rollback();
            return;
        }
    }
}

bool dryRun(const OutputPlan& plan, const BatchOptions& options, const LibraryOutput& output,
            const QString& outputFolder) {
    plan.reportRefusals(stderr);
    plan.printDryRun(stdout, options.existing);
    if (options.deleteStale && output.record)
        listStale(staleMp3s(plan, *output.record, {}, true), outputFolder, stdout);
    return plan.refused > 0;
}

void prepareLibraryRun(const OutputPlan& plan, const BatchOptions& options, FileQueue& queue,
                       TerminalProgress& progress) {
    plan.reportRefusals(stderr);
    plan.requeue(queue);
    progress.setPlanned(plan.skipped, plan.refused, options.existing);
    progress.addClosingCount(plan.passedOver, QStringLiteral("passed over"));
    std::vector<std::optional<double>> seconds;
    seconds.reserve(queue.count());
    for (int position = 1; position <= queue.count(); ++position)
        seconds.push_back(readTrackInfo(queue.rowText(position), false).seconds);
    progress.setTimeLeft(TimeLeft(seconds));
    handConverterOptions(options);
}

void handConverterOptions(const BatchOptions& options) {
    const auto hand = [](const char* name, const std::optional<QString>& value) {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    };
    hand("VAROMEL_LAME_OPTIONS", options.lameOptions);
    hand("VAROMEL_ID3_VERSION", options.id3Version);
}

} // namespace varomel
