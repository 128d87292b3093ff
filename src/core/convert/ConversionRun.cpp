#include "convert/ConversionRun.h"

#include "base/AppEnvironment.h"
#include "convert/ConversionObserver.h"
#include "convert/FileConversion.h"
#include "convert/OutputFolderReady.h"
#include "convert/RunControl.h"
#include "convert/ScratchFolder.h"
#include "errors/ErrorReport.h"
#include "platform/PathSeparator.h"
#include "queue/FileQueue.h"

namespace varomel {

namespace {

// One run's fixed parts, shared by its steps.
struct Run {
    RunInput input;
    ConversionObserver& observer;
    std::shared_ptr<RunControl> control;
    HandlerGuard& guard;
    FileConversion& file;
    RunSummary summary;
};

HandlerGuard guardReportingTo(ConversionObserver& observer) {
    return HandlerGuard(
        [&observer](const QString& source, qint32 line, const Failure& failure) {
            observer.fileFailed({line, source, failure.description});
        },
        ConvertQueueReport::Source);
}

Result<QString> readRow(const FileQueue& queue, int position) {
    if (position > queue.count())
        return fail(FailureNumber::InvalidArgument,
                    u"Row " + QString::number(position) + u" of the list is no longer there");
    return queue.rowText(position);
}

// The file in row `position`: progress, the row's text, then the file's own conversion.
QCoro::Task<FileOutcome> convertRow(Run& run, int position) {
    run.observer.busyChanged(true);
    run.observer.progressChanged(progressFor(position, run.input.queue.count()));
    const std::optional<QString> input =
        run.guard.value(ConvertQueueReport::ReadRow, readRow(run.input.queue, position));
    if (!input)
        co_return FileOutcome::Failed;
    co_return co_await run.file.convert(*input, run.input.outputFolder);
}

// The loop over the rows there are now; rows added meanwhile wait for a later run.
QCoro::Task<> convertAll(Run& run) {
    run.summary.total = run.input.queue.count();
    for (int position = 1; position <= run.summary.total; ++position) {
        const FileOutcome outcome = co_await convertRow(run, position);
        if (outcome == FileOutcome::Stopped)
            break;
        if (outcome == FileOutcome::Converted)
            ++run.summary.converted;
    }
}

} // namespace

QString converterCommand(const QString& appDir) {
    return u'"' + joinPath(appDir, QString::fromLatin1(kConverterScript)) + u'"';
}

double progressFor(int position, int rowCount) {
    return static_cast<double>(position) / rowCount * 100;
}

QString cancelledMessage(int converted, int total) {
    return u"Converting cancelled: " + QString::number(converted) + u" of " +
           QString::number(total) + u" files converted.";
}

QString doneWithFailuresMessage(int converted, int total) {
    return u"Done. " + QString::number(converted) + u" of " + QString::number(total) +
           u" files converted.";
}

QCoro::Task<> convertQueue(RunInput input, AppEnvironment& env, std::shared_ptr<RunControl> control,
                           ConversionObserver& observer) {
    if (control->isActive())
        co_return;
    if (input.queue.count() == 0) {
        observer.runRefused(RunRefusal::NothingQueued, QString::fromLatin1(kNoFilesMessage));
        co_return;
    }
    ScratchFolder scratch = ScratchFolder::forRun(env.appDir, env.userDataFolder);
    if (const Result<> ready = makeOutputFolderReady(input.outputFolder()); !ready) {
        observer.runRefused(RunRefusal::OutputFolderUnusable, ready.error().description);
        co_return;
    }
    if (const Result<> locked = control->lock(scratch); !locked) {
        observer.runRefused(RunRefusal::ScratchFolderBusy, locked.error().description);
        co_return;
    }
    HandlerGuard guard = guardReportingTo(observer);
    DeliveredFiles delivered;
    FileConversion file(*control, guard, delivered, std::move(scratch),
                        converterCommand(env.appDir), env.pauseBeforeFile);
    Run run{std::move(input), observer, control, guard, file, {}};
    control->begin();
    co_await convertAll(run);
    control->finish();
    if (control->isAbandoned())
        co_return;
    run.summary.failed = guard.reportCount();
    run.summary.cancelled = control->isCancelled();
    observer.busyChanged(false);
    observer.progressChanged(0);
    observer.runEnded(run.summary);
}

} // namespace varomel
