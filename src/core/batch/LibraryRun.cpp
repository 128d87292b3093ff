#include "batch/LibraryRun.h"

#include "batch/TerminalProgress.h"
#include "batch/TimeLeft.h"
#include "library/AudioSignature.h"
#include "library/FileList.h"
#include "library/TrackInfo.h"
#include "platform/FileKind.h"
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

bool dryRun(const OutputPlan& plan, const BatchOptions& options) {
    plan.reportRefusals(stderr);
    plan.printDryRun(stdout, options.existing);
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
