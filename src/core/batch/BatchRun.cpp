#include "batch/BatchRun.h"

#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"
#include "batch/Headless.h"
#include "batch/LibraryRun.h"
#include "batch/RecordedDelivery.h"
#include "batch/StaleMp3s.h"
#include "batch/TerminalProgress.h"
#include "convert/ConversionRun.h"
#include "convert/OutputFolder.h"
#include "convert/RunControl.h"
#include "folders/FolderWalk.h"
#include "platform/ExitSignals.h"
#include "platform/FileKind.h"
#include "platform/NativePath.h"
#include "platform/PathSeparator.h"
#include "queue/FileQueue.h"

#include <algorithm>
#include <cstdio>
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

// A folder that cannot be read is named, and the batch ends as failed; the rest goes on.
WalkFailureSink countAndName(int& failures) {
    return [&failures](WalkStep, const Failure& failure) {
        ++failures;
        std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(displayPath(failure.description)));
    };
}

// Files are queued as given, folders walked with their subfolders; stops when the program is
// told to end. `folders` gets each row's folder below the folder it was found in, `notAudio`
// the rows that -e '*' took from a folder and that are plainly not audio.
QCoro::Task<> queueItems(const BatchOptions& options, HeadlessWindow& window,
                         WalkFailureSink onFailure, std::vector<QString>& folders,
                         std::vector<int>& notAudio) {
    // As the folder prompt takes it: "*" becomes "*.*".
    QStringList patterns;
    for (const QString& extension : options.extensions)
        patterns << QStringLiteral("*.") + extension;
    for (const QString& item : options.items) {
        const bool isFolder = fileKind(item) == FileKind::Folder;
        const int firstRow = window.queue().count() + 1;
        if (!isFolder)
            window.queue().addRow(item);
        else if (!co_await queueFolderTree(QDir::cleanPath(item), patterns, window, onFailure))
            co_return;
        noteFolders(window.queue(), isFolder ? QDir::cleanPath(item) : QString(), folders);
        if (isFolder && options.extensions == QStringList{QStringLiteral("*")})
            notePlainlyNotAudio(window.queue(), firstRow, notAudio);
    }
}

// The folder the window stores, as the window would show it.
bool setOutputFolder(const BatchOptions& options, HeadlessWindow& window, AppEnvironment& env) {
    if (options.outputFolder) {
        window.setOutputFolderText(*options.outputFolder);
        return true;
    }
    const Result<> loaded = loadOutputFolder(window, env);
    if (!loaded)
        std::fprintf(stderr, "varomel: no output folder: %s\n",
                     qUtf8Printable(loaded.error().description));
    return loaded.has_value();
}

// --delete after a run that was not cancelled: the record is read again, since other batches
// may have delivered meanwhile.
Removal removeStaleAfterRun(const OutputPlan& plan, LibraryOutput& output,
                            const RecordedDelivery& ledger) {
    if (!output.record)
        return {};
    if (const Result<> read = output.record->reload(); !read) {
        std::fprintf(stderr, "varomel: %s\n",
                     qUtf8Printable(displayPath(read.error().description)));
        return {0, 1};
    }
    return removeStale(staleMp3s(plan, *output.record, ledger.delivered(), false), *output.record,
                       output.folder, stdout, stderr);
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
    std::vector<QString> folders;
    std::vector<int> notAudio;
    co_await queueItems(options, window, countAndName(walkFailures), folders, notAudio);
    if (endingSignal)
        co_return kEndedBySignal + *endingSignal;
    if (!queueListedFiles(options, window.queue(), folders))
        co_return kSomethingFailed;

    const QString outputFolder = window.outputFolderText();
    LibraryOutput output = openLibraryOutput(outputFolder, options, window.queue().count() > 0);
    OutputPlan plan = planOutputs(window.queue(), folders, outputFolder, options, output.context());
    plan.passOver(notAudio);
    if (options.dryRun) {
        const bool refused = dryRun(plan, options, output, outputFolder);
        co_return refused || walkFailures > 0 ? kSomethingFailed : kAllConverted;
    }
    recordMovedSources(plan, output.record.get());
    removeLeftoverScratch(env.userDataFolder);
    const int queued = window.queue().count();
    TerminalProgress progress(stderr, ::isatty(STDERR_FILENO) == 1, plan.toConvert);
    prepareLibraryRun(plan, options, window.queue(), progress);
    if (options.deleteStale)
        progress.holdClosingLine();
    QString partPattern;
    if (plan.toConvert > 0)
        partPattern = holdOutputFolder(output, outputFolder);
    auto ledger = std::make_shared<RecordedDelivery>(
        plan, options, output.folder, output.record.get(), partPattern, [](const QString& warning) {
            std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(displayPath(warning)));
        });
    if (queued > 0 && plan.toConvert == 0) {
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
    output.lock.reset();
    if (endingSignal)
        co_return kEndedBySignal + *endingSignal;
    Removal removal;
    if (options.deleteStale && progress.summary().has_value()) {
        removal = removeStaleAfterRun(plan, output, *ledger);
        progress.closeWith(removal.removed);
    }
    co_return plan.refused > 0 || removal.failed > 0
        ? kSomethingFailed
        : statusAfter(progress.summary(), queued, walkFailures);
}

} // namespace varomel
