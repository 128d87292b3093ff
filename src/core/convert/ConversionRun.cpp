#include "convert/ConversionRun.h"

#include "base/AppEnvironment.h"
#include "convert/ConversionObserver.h"
#include "convert/ConverterThreads.h"
#include "convert/FileConversion.h"
#include "convert/OutputFolderReady.h"
#include "convert/RunControl.h"
#include "convert/ScratchFolder.h"
#include "errors/ErrorReport.h"
#include "platform/files/FileKind.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"

#include <algorithm>
#include <QDir>

namespace varomel {

namespace {

// One run's fixed parts, shared by its steps.
struct Run {
    RunInput input;
    ConversionObserver& observer;
    std::shared_ptr<RunControl> control;
    HandlerGuard& guard;
    DeliveredFiles& delivered;
    RunSummary summary;
    bool clearAfterEachFile = false;
    int nextPosition = 1; // the row the next free job takes
    bool stopWhenOutputFull = false;
    bool outputFull = false; // no new file is taken once the output's device is full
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
QCoro::Task<FileOutcome> convertRow(Run& run, FileConversion& file, int position) {
    run.observer.busyChanged(true);
    run.observer.progressChanged(progressFor(position, run.summary.total));
    const std::optional<QString> input =
        run.guard.value(ConvertQueueReport::ReadRow, readRow(run.input.queue, position));
    if (!input)
        co_return FileOutcome::Failed;
    run.observer.fileStarted(position, *input);
    run.delivered.started(position, *input);
    const FileOutcome outcome = co_await file.convert(position, *input, run.input.outputFolder);
    for (const QString& note : file.notes())
        run.observer.fileNoted(position, note);
    run.delivered.ended(position);
    run.observer.fileEnded(position);
    co_return outcome;
}

// One job: takes the next row nobody has taken yet until none is left or the run stops.
QCoro::Task<> convertWithJob(Run& run, FileConversion& file) {
    while (run.nextPosition <= run.summary.total && !run.control->isStopped() && !run.outputFull) {
        const FileOutcome outcome = co_await convertRow(run, file, run.nextPosition++);
        if (run.clearAfterEachFile)
            file.clearScratch();
        if (outcome == FileOutcome::Stopped)
            break;
        if (outcome == FileOutcome::OutputFull && run.stopWhenOutputFull)
            run.outputFull = true;
        if (outcome == FileOutcome::Converted)
            ++run.summary.converted;
        if (outcome == FileOutcome::Kept)
            ++run.summary.kept;
    }
}

// The loop over the rows there are now; rows added meanwhile wait for a later run.
// With one job the rows go strictly in order; with several, each free job takes the next.
QCoro::Task<> convertAll(Run& run, std::vector<std::unique_ptr<FileConversion>>& jobs) {
    run.summary.total = run.input.queue.count();
    std::vector<QCoro::Task<>> working;
    for (const auto& job : jobs)
        working.push_back(convertWithJob(run, *job));
    for (QCoro::Task<>& job : working)
        co_await job;
}

// The rows no job took once the output's device was full, each named.
void reportNotTaken(Run& run) {
    for (int position = run.nextPosition; position <= run.summary.total; ++position) {
        const Result<QString> input = readRow(run.input.queue, position);
        if (input)
            run.guard.report(ConvertQueueReport::Deliver,
                             {FailureNumber::DiskFull,
                              {},
                              u"Not converted: " + *input +
                                  u" (the output folder's device is full: No space left on "
                                  u"device)"});
    }
}

// Every file queued in the run, as the run starts: none of them is replaced by an MP3.
QStringList queuedFiles(const FileQueue& queue) {
    QStringList files;
    for (int position = 1; position <= queue.count(); ++position)
        files << queue.rowText(position);
    return files;
}

// Locks a scratch folder for each job; when not one can be locked, the first refusal.
Result<std::vector<ScratchFolder>> lockJobFolders(RunControl& control, RunJobs jobs) {
    std::vector<ScratchFolder> locked;
    std::optional<Failure> refusal;
    // At least one job: a run that locks nothing must have a refusal to tell.
    const qsizetype wanted = std::max(jobs.count, 1);
    for (ScratchFolder& candidate : jobs.candidates) {
        if (std::ssize(locked) == wanted)
            break;
        makeFolderPath(candidate.folder()); // a job's folder is made when first needed
        if (const Result<> held = control.lock(candidate); held)
            locked.push_back(std::move(candidate));
        else if (!refusal)
            refusal = held.error();
    }
    if (locked.empty())
        return std::unexpected(*refusal);
    if (std::ssize(locked) < wanted && refusal && jobs.fewerThanAsked)
        jobs.fewerThanAsked(static_cast<int>(locked.size()), *refusal);
    return locked;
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

QString closingMessage(const RunSummary& summary, const QString& folderToName) {
    QString message = summary.cancelled ? cancelledMessage(summary.converted, summary.total)
                      : summary.converted == summary.total
                          ? QString::fromLatin1(kDoneMessage)
                          : doneWithFailuresMessage(summary.converted, summary.total);
    if (!folderToName.isEmpty())
        message += u" The MP3 files are in " + QDir::cleanPath(folderToName) + u'.';
    if (summary.cancelled || summary.addedMeanwhile == 0)
        return message;
    // A new run starts again at the first row, so the advice says what it will convert.
    const bool one = summary.addedMeanwhile == 1;
    message += one ? QStringLiteral(" 1 file added during the run was not converted.")
                   : u' ' + QString::number(summary.addedMeanwhile) +
                         u" files added during the run were not converted.";
    message += u" Start Converting converts every row in the list again, the converted ones "
               u"too; to convert only the new " +
               QString::fromLatin1(one ? "file" : "files") + u", remove the others first.";
    return message;
}

QCoro::Task<> convertQueue(RunInput input, AppEnvironment& env, std::shared_ptr<RunControl> control,
                           ConversionObserver& observer, RunJobs jobs) {
    if (control->isActive())
        co_return;
    if (input.queue.count() == 0) {
        observer.runRefused(RunRefusal::NothingQueued, QString::fromLatin1(kNoFilesMessage));
        co_return;
    }
    if (jobs.candidates.empty())
        jobs.candidates = {ScratchFolder::forRun(env.appDir, env.userDataFolder)};
    if (const Result<> ready = makeOutputFolderReady(input.outputFolder()); !ready) {
        observer.runRefused(RunRefusal::OutputFolderUnusable,
                            ready.error().description + u' ' + input.otherOutputFolderHint);
        co_return;
    }
    const WaitEnd converterEnd = jobs.converterEnd;
    const bool stopWhenOutputFull = jobs.stopWhenOutputFull;
    const bool clearAfterEachFile = jobs.clearAfterEachFile;
    const Staging staging = jobs.staging;
    Result<std::vector<ScratchFolder>> folders = lockJobFolders(*control, std::move(jobs));
    if (!folders) {
        observer.runRefused(RunRefusal::ScratchFolderBusy, folders.error().description);
        co_return;
    }
    HandlerGuard guard = guardReportingTo(observer);
    DeliveredFiles delivered(input.destination, input.ledger);
    delivered.protectQueued(queuedFiles(input.queue));
    OutputSync sync;
    std::vector<std::unique_ptr<FileConversion>> files;
    for (ScratchFolder& folder : *folders)
        files.push_back(std::make_unique<FileConversion>(
            *control, guard, delivered, sync, std::move(folder), converterCommand(env.appDir),
            env.pauseBeforeFile, converterEnd, staging));
    handConverterThreads(
        static_cast<int>(std::min<qsizetype>(std::ssize(files), input.queue.count())));
    Run run{std::move(input), observer, control, guard, delivered, {}, clearAfterEachFile};
    run.stopWhenOutputFull = stopWhenOutputFull;
    control->begin();
    co_await convertAll(run, files);
    if (run.outputFull && !control->isStopped())
        reportNotTaken(run);
    // Every file reported converted is on its device before the run says it has ended.
    for (const Failure& failure : sync.syncAll())
        guard.report(ConvertQueueReport::Deliver, failure);
    control->finish();
    if (control->isAbandoned())
        co_return;
    run.summary.failed = guard.reportCount();
    run.summary.cancelled = control->isCancelled();
    run.summary.addedMeanwhile = std::max(0, run.input.queue.count() - run.summary.total);
    observer.busyChanged(false);
    observer.progressChanged(0);
    observer.runEnded(run.summary);
}

} // namespace varomel
