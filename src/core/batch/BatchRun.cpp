#include "batch/BatchRun.h"

#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"
#include "batch/Headless.h"
#include "batch/LibraryFront.h"
#include "batch/ProgressLine.h"
#include "batch/TerminalProgress.h"
#include "convert/ConversionRun.h"
#include "convert/OutputFolder.h"
#include "convert/RunControl.h"
#include "folders/FolderWalk.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"
#include "platform/process/ExitSignals.h"
#include "queue/FileQueue.h"
#include "record/RunLock.h"
#include "sync/LibraryRun.h"
#include "sync/RecordedDelivery.h"
#include "sync/StaleMp3s.h"

#include <algorithm>
#include <cstdio>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <unistd.h>

namespace varomel {

namespace {

// The numbered job folders a batch may take: room for many batches at once, each taking the
// first free ones. A folder is only made when a batch gets that far.
constexpr int kJobFolderCount = 16 * kMostJobs;

QString jobFolder(const QString& userDataFolder, int number) {
    return joinPath(userDataFolder, QStringLiteral("jobs/") + QString::number(number));
}

// Another batch that holds some job folders only makes this one take the next free ones.
RunJobs jobsInDataFolder(const QString& userDataFolder, int jobs) {
    const auto sayFewer = [jobs](int locked, const Failure& why) {
        std::fprintf(stderr, "varomel: only %d of %d jobs can run: %s\n", locked, jobs,
                     qUtf8Printable(why.description));
    };
    RunJobs run{{}, jobs, WaitEnd::AtOnce, Staging::CloneAndEmptySentinel, true, sayFewer};
    run.stopWhenOutputFull = true;
    for (int number = 1; number <= kJobFolderCount; ++number)
        run.candidates.emplace_back(jobFolder(userDataFolder, number));
    return run;
}

// A batch ended by force (kill -9) leaves a copy of an input in its job folders; whichever
// batch comes next removes it from every folder no batch holds.
void removeLeftoverScratch(const QString& userDataFolder) {
    for (int number = 1; number <= kJobFolderCount; ++number) {
        const QString folder = jobFolder(userDataFolder, number);
        if (fileKind(folder) != FileKind::Folder)
            break;
        ScratchFolder(folder).removeLeftoversUnlessLocked();
    }
}

// More jobs than files would only make scratch folders that nothing uses.
int jobsFor(int asked, int queued) {
    return std::max(1, std::min(asked, queued));
}

RunJobs jobsToRun(const QString& userDataFolder, int asked, int queued) {
    return jobsInDataFolder(userDataFolder, jobsFor(asked, queued));
}

// A folder that cannot be read is named, and the batch ends as failed; the rest goes on, but
// nothing of the library counts as gone.
WalkFailureSink countAndName(int& failures, LibraryScope& scope) {
    return [&failures, &scope](WalkStep, const Failure& failure) {
        ++failures;
        scope.noteUnreadable(failure.description);
        std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(displayPath(failure.description)));
    };
}

// The walk tells the scope each folder it listed, and a link that leads nowhere is an error
// of reading: what lay behind it was not read, so nothing there counts as gone.
WalkAccount readInto(LibraryScope& scope) {
    return {
        [&scope](const QString& folder, qsizetype matched) { scope.noteListed(folder, matched); },
        true};
}

// Files are queued as given, folders walked with their subfolders; stops when the program is
// told to end. `places` gets where each row was found, `scope` what was read of the library,
// `notAudio` the rows that -e '*' took from a folder and that are plainly not audio.
QCoro::Task<> queueItems(const BatchOptions& options, HeadlessWindow& window,
                         WalkFailureSink onFailure, std::vector<QueuedPlace>& places,
                         LibraryScope& scope, std::vector<int>& notAudio) {
    // As the folder prompt takes it: "*" becomes "*.*".
    QStringList patterns;
    for (const QString& extension : options.extensions)
        patterns << QStringLiteral("*.") + extension;
    for (const QString& item : options.items) {
        const FileKind kind = fileKind(item);
        const bool isFolder = kind == FileKind::Folder;
        const int firstRow = window.queue().count() + 1;
        if (isFolder)
            scope.addFolder(item);
        else if (kind == FileKind::Missing)
            scope.noteUnreadable(u"Cannot read " + item + u": it does not exist");
        else
            scope.addFile(item);
        if (!isFolder)
            window.queue().addRow(item);
        else if (!co_await queueFolderTree(QDir::cleanPath(item), patterns, window, onFailure,
                                           readInto(scope)))
            co_return;
        notePlaces(window.queue(), isFolder ? QDir::cleanPath(item) : QString(), places);
        if (isFolder && options.extensions == QStringList{QStringLiteral("*")})
            notePlainlyNotAudio(window.queue(), firstRow, notAudio);
    }
}

// The folder -o names ("~/" is the home folder, as the shell would take it, also in
// --output=~/x), or else the window's folder as a run in the window uses it, which the batch
// then names, since nothing on the command line did.
bool setOutputFolder(const BatchOptions& options, HeadlessWindow& window, AppEnvironment& env) {
    const QString home = env.specialFolders(kHomeFolderId);
    if (options.outputFolder) {
        window.setOutputFolderText(typedFolder(*options.outputFolder, home, QDir::currentPath()));
        return true;
    }
    const Result<> loaded = loadOutputFolder(window, env);
    if (!loaded) {
        std::fprintf(stderr, "varomel: no output folder: %s\n",
                     qUtf8Printable(loaded.error().description));
        return false;
    }
    window.setOutputFolderText(outputFolderUsed(window.outputFolderText(), env));
    std::fprintf(stderr, "varomel: no -o given: converting into the window's folder, %s\n",
                 qUtf8Printable(printable(displayPath(window.outputFolderText()))));
    return true;
}

void say(const QString& line) {
    std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(displayPath(line)));
}

// --delete after a run that was not cancelled: the record is read again, since other batches
// may have delivered meanwhile. Whatever keeps it from removing what it should is said, and
// counts as a failure.
Removal removeStaleAfterRun(const OutputPlan& plan, LibraryOutput& output,
                            const LibraryScope& scope, const RecordedDelivery& ledger,
                            const BatchOptions& options) {
    if (!output.record) {
        say(QStringLiteral("--delete skipped: the output folder's record cannot be used"));
        return {0, 1};
    }
    if (const Result<> read = output.record->reload(); !read) {
        say(read.error().description);
        return {0, 1};
    }
    const StaleDecision decision =
        staleMp3s(plan, *output.record, output.folder, scope, ledger.delivered(), false);
    if (decision.skipped) {
        say(u"--delete skipped: " + *decision.skipped);
        return {0, 1};
    }
    for (const QString& note : decision.notes)
        say(note);
    forgetAdopted(decision.forgets, *output.record);
    Removal removal = removeStale(decision.stale, *output.record, output.folder, options.maxDelete,
                                  stdout, stderr);
    removal.failed += int(decision.notes.size());
    if (removal.overCap > 0) {
        say(overCapLine(*options.maxDelete, removal.overCap));
        ++removal.failed;
    }
    return removal;
}

// MP3 files delivered but not recorded: named, so that the run ends as failed and a person
// knows which ones the next run must adopt.
int reportUnrecorded(const RecordedDelivery& ledger) {
    for (const QString& mp3 : ledger.unrecorded())
        say(u"the record " + QString::fromLatin1(OutputRecord::kFileName) + u" does not know " +
            mp3 + u", which was delivered; the next run with -u takes it in");
    return int(ledger.unrecorded().size());
}

int statusAfter(const std::optional<RunSummary>& summary, int queued, int walkFailures) {
    if (walkFailures > 0)
        return kSomethingFailed;
    if (!summary) // refused: nothing queued is nothing failed; a busy folder is a failure
        return queued == 0 ? kAllConverted : kSomethingFailed;
    // A file whose name another took meanwhile was passed over, as -n and -u pass files over.
    return summary->converted + summary->kept == summary->total ? kAllConverted : kSomethingFailed;
}

} // namespace

QCoro::Task<int> runBatch(BatchOptions options, QString appDir) {
    HeadlessWindow window;
    TerminalDialogs dialogs;
    NoDesktopOpener opener;
    SettingsStore settings(SettingsStore::userFolder());
    AppEnvironment env{.appDir = appDir,
                       .dialogs = dialogs,
                       .settings = settings,
                       .opener = opener,
                       .drawHomePageNumber = [] { return 1; },
                       .pauseBeforeFile = options.pause};
    auto control = std::make_shared<RunControl>(opener);
    control->setBusyAdvice(QStringLiteral("Wait until it has finished, then start again."));
    if (options.timeLimit)
        control->setTimeLimit(*options.timeLimit);

    // Ctrl-C or SIGTERM: the walk stops, the converters end, finished MP3 files stay.
    std::optional<int> endingSignal;
    ExitSignals exitSignals(nullptr, ExitSignals::TerminalStop::Notify);
    QObject::connect(&exitSignals, &ExitSignals::received, &window, [&](int signalNumber) {
        endingSignal = endingSignal.value_or(signalNumber);
        window.close();
        control->cancel();
    });
    // Ctrl-Z stops the converters with the batch; `fg` or `bg` lets them go on together.
    QObject::connect(&exitSignals, &ExitSignals::stopRequested, &window, [&] {
        control->suspend();
        exitSignals.stopNow();
        control->resume();
    });

    if (!setOutputFolder(options, window, env))
        co_return kSomethingFailed;
    int walkFailures = 0;
    std::vector<QueuedPlace> places;
    LibraryScope scope;
    std::vector<int> notAudio;
    co_await queueItems(options, window, countAndName(walkFailures, scope), places, scope,
                        notAudio);
    if (endingSignal)
        co_return kEndedBySignal + *endingSignal;
    reportLinkedFolders(places);
    if (!queueListedFiles(options, window.queue(), places, scope))
        co_return kSomethingFailed;

    const QString outputFolder = window.outputFolderText();
    LibraryOutput output =
        openLibraryOutput(outputFolder, options, window.queue().count() > 0 || options.deleteStale);
    noteEmptyLibraries(scope, output);
    OutputPlan plan =
        planOutputs(window.queue(), places, outputFolder, options, output.context(scope, options));
    plan.passOver(notAudio);
    if (options.dryRun) {
        const bool failed = dryRun(plan, options, output, scope);
        co_return failed || walkFailures > 0 ? kSomethingFailed : kAllConverted;
    }
    recordPlanFindings(plan, options, output.folder, output.record.get());
    removeLeftoverScratch(env.userDataFolder);
    const int queued = window.queue().count();
    TerminalProgress progress(stderr, ::isatty(STDERR_FILENO) == 1, plan.toConvert);
    progress.nameOutputFolder(outputFolder);
    prepareLibraryRun(plan, options, window.queue(), progress);
    // What the run says after its files (deliveries the record missed, --delete's removals)
    // comes before the closing line.
    progress.holdClosingLine();
    QString partPattern;
    if (plan.toConvert > 0)
        partPattern = holdOutputFolder(output, outputFolder);
    else if (output.record) // a run that writes nothing still clears what killed runs left
        RunLock::removeEndedRunsLeftovers(outputFolder, RunLock::Reach::LocksHere);
    auto ledger = std::make_shared<RecordedDelivery>(plan, options, output.folder,
                                                     output.record.get(), partPattern, say);
    if (output.recordUnusable)
        ledger->noteRecordUnusable();
    progress.countConvertedElsewhere([ledger] { return ledger->convertedElsewhere(); });
    progress.countClaimedElsewhere([ledger] { return ledger->claimedNotDelivered(); });
    progress.countRetagged([ledger] { return ledger->retagged(); });
    if (plan.toConvert == 0 && (queued > 0 || options.deleteStale)) {
        progress.runEnded({});
    } else {
        // A named input: GCC 12 destroys a braced temporary of a co_await expression twice,
        // which would let go of the ledger while this batch still reads it.
        RunInput input{window.queue(), [&window] { return window.outputFolderText(); },
                       plan.destinationRule(), ledger,
                       QStringLiteral("Give another folder with -o.")};
        co_await convertQueue(std::move(input), env, control, progress,
                              jobsToRun(env.userDataFolder, options.jobs, plan.toConvert));
    }
    ledger->releaseClaims();
    output.lock.reset();
    // Files another batch here is still making are waited for, so that the closing line
    // counts what they became.
    while (ledger->settleClaimedElsewhere() > 0 && !endingSignal)
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const int notDelivered = ledger->claimedNotDelivered();
    const int unrecorded = reportUnrecorded(*ledger);
    Removal removal;
    if (options.deleteStale && !endingSignal && progress.summary().has_value())
        removal = removeStaleAfterRun(plan, output, scope, *ledger, options);
    progress.closeWith(removal.removed);
    if (endingSignal)
        co_return kEndedBySignal + *endingSignal;
    co_return plan.refused > 0 || removal.failed > 0 || unrecorded > 0 || notDelivered > 0
        ? kSomethingFailed
        : statusAfter(progress.summary(), queued, walkFailures);
}

} // namespace varomel
