/*
 * Runs each queued row through an external converter script, using a per-run set of scratch files.
 * PushButton2_Click builds one Run, checks that the output folder is ready and locks the scratch
 * folder, then convertAll walks the rows from 1 to the count taken at the start. For each row,
 * convertFile reads the path, pauses, copies the input to the scratch input and to a sentinel,
 * starts the script hidden and waits for it, polls until the sentinel is gone, then delivers the
 * scratch output. Each step answers with a Step: Next goes on, SkipFile moves to the next row once
 * the guard has reported, and Stop ends the loop. madeFrom and converted carry state across files,
 * and the end message is built from them.
 */
#include "convert/ConversionRun.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "convert/Destination.h"
#include "convert/FileTransfer.h"
#include "convert/OutputFolderReady.h"
#include "convert/RunControl.h"
#include "convert/ScratchFolder.h"
#include "errors/ErrorReport.h"
#include "platform/ChildProcess.h"
#include "platform/Dialogs.h"
#include "platform/PathSeparator.h"
#include "queue/FileQueue.h"
#include "util/Shell32.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

namespace varomel {

namespace {

using namespace std::chrono_literals;

// How often the sentinel is looked for once the script has ended.
constexpr auto kSentinelPoll = 20ms;

// One run's fixed parts, shared by its steps.
struct Run {
    MainWindow& window;
    AppEnvironment& env;
    std::shared_ptr<RunControl> control;
    // Reports a failure under the given tag; value() and passed() gate the steps on results.
    HandlerGuard guard;
    ScratchFolder scratch;
    Shell32 shell;
    QString command;
    // Counts only delivered files; the end message compares it with the row total.
    int converted = 0;
    // The MP3 files this run has made, each with the input it was made from.
    QHash<QString, QString> madeFrom{};
};

// How a step leaves the current file.
enum class Step { Next, SkipFile, Stop };

void showMessage(AppEnvironment& env, const QString& text) {
    env.dialogs.messageBox(text, QString(), BoxStyle::Ok);
}

// How much of the converter's messages a report quotes: its last lines hold the cause.
constexpr qsizetype kQuotedLines = 3;

// What the converter wrote to standard error, for reports about the file it failed on.
QString converterSaid(const Run& run) {
    // Without a started program there is nothing to quote, and the report gets no suffix.
    const std::shared_ptr<ChildProcess> program = run.shell.startedProgram();
    QStringList lines =
        program ? program->errorOutput().split(u'\n', Qt::SkipEmptyParts) : QStringList();
    if (lines.isEmpty())
        return {};
    return u" The converter said: " +
           lines.mid(qMax<qsizetype>(0, lines.size() - kQuotedLines)).join(u'\n');
}

// Every run failure built here carries PathFileAccess and an empty source.
Failure runFailure(QString description) {
    return {FailureNumber::PathFileAccess, {}, std::move(description)};
}

Result<QString> readRow(const FileQueue& queue, int position) {
    // Positions count from 1. The total is fixed before the loop, so a position past the current
    // count fails instead of being read.
    if (position > queue.count())
        return fail(FailureNumber::InvalidArgument,
                    u"Row " + QString::number(position) + u" of the list is no longer there");
    return queue.rowText(position);
}

Step reportAndSkip(Run& run, qint32 line, const Failure& failure) {
    run.guard.report(line, failure);
    return Step::SkipFile;
}

// Lines 114 to 118: the input becomes the script's "vesk.ogg".
Step stageInput(Run& run, const QString& input) {
    // An input that is itself a scratch file would be removed or overwritten by the steps below,
    // so it is refused.
    if (run.scratch.holds(input))
        return reportAndSkip(run, 118,
                             runFailure(u"Cannot convert " + input +
                                        u": it is one of the converter's own scratch files"));
    run.scratch.remove(ScratchFile::Input);
    const Result<> copied = copyFile(input, run.scratch.path(ScratchFile::Input));
    return copied ? Step::Next : reportAndSkip(run, 118, copied.error());
}

// Lines 120 to 132: nothing stale stays beside a fresh sentinel.
Step placeSentinel(Run& run) {
    // Clears the previous file's leftovers, so that an old output is never delivered as this
    // file's MP3.
    for (ScratchFile stale : {ScratchFile::Wave, ScratchFile::Output, ScratchFile::Sentinel})
        run.scratch.remove(stale);
    // The sentinel is a copy of the staged input; the wait below treats its disappearance as the
    // script's end.
    const Result<> copied =
        copyFile(run.scratch.path(ScratchFile::Input), run.scratch.path(ScratchFile::Sentinel));
    return copied ? Step::Next : reportAndSkip(run, 132, copied.error());
}

// Line 134: starts the script hidden in the scratch folder and waits until it has ended.
QCoro::Task<Step> runConverter(Run& run) {
    co_await run.shell.ShellOpenAndWait(run.command, ShowMode::Hidden, run.scratch.folder());
    // A stop is checked before the failure, so a stopped run reports nothing here.
    if (run.control->isStopped())
        co_return Step::Stop;
    if (!run.shell.hasFailure())
        co_return Step::Next;
    const Failure& failure = run.shell.failure();
    // Keeps the launcher's number and source and puts the command in front of its description.
    co_return reportAndSkip(
        run, 134,
        {failure.number, failure.source,
         u"Cannot start the converter " + run.command + u": " + failure.description});
}

Failure sentinelLeftBehind(const Run& run, const QString& input) {
    // The grace is held in milliseconds: 2500 ms reads as "2.5 seconds".
    const double seconds = run.control->sentinelGrace().count() / 1000.0;
    return runFailure(u"The converter ended without finishing " + input + u": " +
                      run.scratch.path(ScratchFile::Sentinel) + u" was still there " +
                      QString::number(seconds) + u" seconds later." + converterSaid(run));
}

// Lines 136 and 138: the script has ended; its sentinel must go, within a grace time.
QCoro::Task<Step> awaitSentinel(Run& run, const QString& input) {
    QElapsedTimer waited;
    waited.start();
    while (run.scratch.isPresent(ScratchFile::Sentinel)) {
        // The time is checked before each pause, so with a 100 ms grace and 20 ms polls the
        // sentinel is looked for about six times.
        if (std::chrono::milliseconds(waited.elapsed()) >= run.control->sentinelGrace())
            co_return reportAndSkip(run, 136, sentinelLeftBehind(run, input));
        co_await run.control->pause(kSentinelPoll);
        // A stop during the pause ends the wait without a report.
        if (run.control->isStopped())
            co_return Step::Stop;
    }
    co_return Step::Next;
}

QString deliveryKey(const QString& destination) {
    // Absolute, cleaned paths make "out/./a.mp3" and "out/a.mp3" one key; the comparison is by
    // exact text.
    return QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
}

Result<> checkDelivery(const Run& run, const QString& input, const QString& destination) {
    // A second input that maps to an MP3 already delivered in this run fails, and the earlier file
    // stays.
    if (const auto earlier = run.madeFrom.constFind(deliveryKey(destination));
        earlier != run.madeFrom.cend())
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot save the MP3 file of " + input + u" as " + destination + u": " +
                        *earlier + u" was saved under that name in this run and is kept");
    // Checked before the output so that an input named like its own MP3 is never overwritten.
    if (isSameFile(input, destination))
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot copy the MP3 file to " + destination +
                        u": that is the input file itself, which is kept");
    if (!run.scratch.isPresent(ScratchFile::Output))
        return fail(FailureNumber::FileNotFound, u"The converter wrote no MP3 file for " + input +
                                                     u" (" + run.scratch.path(ScratchFile::Output) +
                                                     u" is missing)." + converterSaid(run));
    return {};
}

// Lines 140 and 142: the MP3 goes to the output folder under the input's name.
Step deliver(Run& run, const QString& input) {
    // An empty optional means the destination could not be formed, and the file is skipped.
    const std::optional<QString> destination =
        run.guard.value(140, destinationFor(run.window.outputFolderText(), input));
    if (!destination)
        return Step::SkipFile;
    Result<> delivered = checkDelivery(run, input, *destination);
    // deliverFile runs only when every check passed; either failure is then handled under one tag.
    if (delivered)
        delivered = deliverFile(run.scratch.path(ScratchFile::Output), *destination);
    if (!run.guard.passed(142, delivered))
        return Step::SkipFile;
    // Recorded only after a successful delivery, so a failed copy leaves the name free.
    run.madeFrom.insert(deliveryKey(*destination), input);
    ++run.converted;
    return Step::Next;
}

// Lines 106 to 142 for the file in row `position`.
QCoro::Task<Step> convertFile(Run& run, int position) {
    run.window.setPointerCode(PointerCode::Busy);
    // Set before the row is read: row 3 of 4 shows 75.
    run.window.setProgressValue(progressFor(position, run.window.queue().count()));
    const std::optional<QString> input =
        run.guard.value(110, readRow(run.window.queue(), position));
    if (!input)
        co_return Step::SkipFile;
    // The pause comes before every file, the first included, and a stop during it ends the run.
    co_await run.control->pause(run.env.pauseBeforeFile);
    if (run.control->isStopped())
        co_return Step::Stop;
    // Short-circuit: the sentinel is placed only after the input was staged.
    if (stageInput(run, *input) != Step::Next || placeSentinel(run) != Step::Next)
        co_return Step::SkipFile;
    if (const Step launched = co_await runConverter(run); launched != Step::Next)
        co_return launched;
    if (const Step waited = co_await awaitSentinel(run, *input); waited != Step::Next)
        co_return waited;
    co_return deliver(run, *input);
}

// Line 104: the loop over the rows there are now; rows added meanwhile wait for a later run.
QCoro::Task<int> convertAll(Run& run) {
    const int total = run.window.queue().count();
    for (int position = 1; position <= total; ++position)
        if (co_await convertFile(run, position) == Step::Stop)
            break;
    // Returns the starting total even after a stop, so the end message counts against all rows.
    co_return total;
}

// A run that cannot start says why once, in a warning box.
bool passedBeforeStart(AppEnvironment& env, const Result<>& check) {
    // Each check that fails shows exactly one warning box.
    if (!check)
        env.dialogs.messageBox(check.error().description, QString(), BoxStyle::OkWarning);
    return check.has_value();
}

QString endMessage(const Run& run, int total) {
    // A cancellation wins over both done messages; otherwise 3 of 5 gives "Done. 3 of 5 files
    // converted.".
    if (run.control->isCancelled())
        return cancelledMessage(run.converted, total);
    return run.converted == total ? QString::fromLatin1(kDoneMessage)
                                  : doneWithFailuresMessage(run.converted, total);
}

} // namespace

QString converterCommand(const QString& appDir) {
    // The quotes keep a folder with spaces as part of one command.
    return u'"' + joinPath(appDir, QString::fromLatin1(kConverterScript)) + u'"';
}

double progressFor(int position, int rowCount) {
    // Computed in double: row 1 of 3 gives 33.33…; the empty queue is turned away before any run.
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

QCoro::Task<> PushButton2_Click(MainWindow& window, AppEnvironment& env,
                                std::shared_ptr<RunControl> control) {
    // A click while a run is active is ignored.
    if (control->isActive())
        co_return;
    if (window.queue().count() == 0) {
        showMessage(env, QString::fromLatin1(kNoFilesMessage));
        co_return;
    }
    // The scratch folder is chosen from the program folder or the user data folder when the Run is
    // built, before any check.
    Run run{window,
            env,
            control,
            HandlerGuard(env.dialogs, HandlerSource::PushButton2),
            ScratchFolder::forRun(env.appDir, env.userDataFolder),
            Shell32(control->launcher()),
            converterCommand(env.appDir)};
    // Short-circuit: the scratch lock is tried only when the output folder is ready.
    if (!passedBeforeStart(env, makeOutputFolderReady(window.outputFolderText())) ||
        !passedBeforeStart(env, control->lock(run.scratch)))
        co_return;
    // begin and finish bracket the loop, including when it stopped early.
    control->begin();
    const int total = co_await convertAll(run);
    control->finish();
    // When the control reports abandoned, the window is left as it is and no message is shown.
    if (control->isAbandoned())
        co_return;
    window.setPointerCode(PointerCode::Default);
    window.setProgressValue(0);
    showMessage(env, endMessage(run, total));
}

} // namespace varomel
