#include "batch/LibraryFront.h"

#include "batch/TerminalProgress.h"
#include "batch/TimeLeft.h"
#include "library/TrackInfo.h"
#include "queue/FileQueue.h"

#include <cstdio>

namespace varomel {

void prepareLibraryRun(const OutputPlan& plan, const BatchOptions& options, FileQueue& queue,
                       TerminalProgress& progress) {
    plan.reportRefusals(stderr);
    plan.reportEdited(stderr);
    plan.requeue(queue);
    progress.setPlanned(plan.skipped, plan.refused, options.existing);
    progress.addClosingCount(plan.edited, QStringLiteral("changed after they were made"));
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
    hand("VAROMEL_MAX_THREADS", options.threads);
}

} // namespace varomel
