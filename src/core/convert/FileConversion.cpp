#include "convert/FileConversion.h"

#include "base/PathHelpers.h"
#include "convert/ConversionRun.h"
#include "convert/ConverterText.h"
#include "convert/Destination.h"
#include "convert/FileTransfer.h"
#include "convert/RunControl.h"
#include "errors/ErrorReport.h"
#include "platform/files/FileClone.h"
#include "platform/files/PathSeparator.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PreciseSleep.h"

#include <QElapsedTimer>

namespace varomel {

namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// How often the sentinel is looked for once the script has ended.
constexpr auto kSentinelPoll = 20ms;

// How long what a finished converter left running has, once asked to end, before it is killed.
constexpr auto kLeftoverGrace = 2s;

// How much of the converter's messages a report quotes: its last lines hold the cause.
constexpr qsizetype kQuotedLines = 3;

Failure runFailure(QString description) {
    return {FailureNumber::PathFileAccess, {}, std::move(description)};
}

// The MP3's name for reports made before its place is known: the input's name with ".mp3".
QString plainMp3Name(const QString& input) {
    const QString name = fileNameOf(input);
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot > 0 ? name.left(dot) : name) + u".mp3";
}

} // namespace

FileConversion::FileConversion(RunControl& control, HandlerGuard& guard, DeliveredFiles& delivered,
                               OutputSync& sync, ScratchFolder scratch, QString command,
                               std::chrono::milliseconds pause, WaitEnd converterEnd,
                               Staging staging)
    : m_control(control), m_guard(guard), m_delivered(delivered), m_sync(sync),
      m_scratch(std::move(scratch)), m_shell(control.launcher()), m_command(std::move(command)),
      m_pause(pause), m_converterEnd(converterEnd), m_staging(staging) {}

// What the converter wrote to standard error, for reports about the file it failed on, in
// the user's terms.
QString FileConversion::converterSaid(const QString& input) const {
    const std::shared_ptr<ChildProcess> program = m_shell.startedProgram();
    QStringList lines =
        program ? program->errorOutput().split(u'\n', Qt::SkipEmptyParts) : QStringList();
    if (lines.isEmpty())
        return {};
    const QString said = lines.mid(qMax<qsizetype>(0, lines.size() - kQuotedLines)).join(u'\n');
    return u" The converter said: " + speakOfUserFiles(said, input, m_mp3);
}

// A failed step on a scratch file, told as what it meant for the user's file: `meant`, and
// the cause the step gave after the scratch file's path. A failure that names no scratch
// file (one that names the user's input) stays as it is.
Failure FileConversion::inUserTerms(Failure failure, const QString& meant) const {
    const qsizetype scratch =
        failure.description.lastIndexOf(joinPath(m_scratch.folder(), QStringLiteral("vesk.")));
    if (scratch < 0)
        return failure;
    const qsizetype cause = failure.description.indexOf(u": ", scratch);
    failure.description = meant + (cause < 0 ? QString() : failure.description.mid(cause));
    return failure;
}

// What the converter wrote to standard error on a file it converted: its notes. Each names
// the input; a line of a converter that does not is led by its name.
QStringList FileConversion::converterNotes(const QString& input, const QString& mp3) const {
    const std::shared_ptr<ChildProcess> program = m_shell.startedProgram();
    QStringList notes;
    if (!program)
        return notes;
    for (const QString& line : program->errorOutput().split(u'\n', Qt::SkipEmptyParts)) {
        QString note = speakOfUserFiles(line, input, mp3);
        for (const QLatin1StringView tool :
             {"varomel-decode: "_L1, "varomel-tags: "_L1, "varomel-convert: "_L1})
            if (note.startsWith(tool))
                note.remove(0, tool.size());
        // A note led by the input's name (what the tools read is the input) names its path.
        const QString name = fileNameOf(input);
        if (note.startsWith(name + u' ') || note.startsWith(name + u':'))
            note.replace(0, name.size(), input);
        notes << (note.contains(input) ? note : input + u": " + note);
    }
    return notes;
}

FileConversion::Step FileConversion::reportAndSkip(qint32 line, const Failure& failure) {
    m_guard.report(line, failure);
    return Step::SkipFile;
}

// The input becomes the script's "vesk.ogg".
FileConversion::Step FileConversion::stageInput(int position, const QString& input) {
    if (m_scratch.holds(input))
        return reportAndSkip(ConvertQueueReport::StageInput,
                             runFailure(u"Cannot convert " + input +
                                        u": it is one of the converter's own scratch files"));
    m_scratch.remove(ScratchFile::Input);
    if (DeliveryLedger* ledger = m_delivered.ledger()) {
        const Result<bool> go = ledger->staging(position, input);
        if (!go)
            return reportAndSkip(ConvertQueueReport::StageInput, go.error());
        if (!*go)
            return Step::Kept;
    }
    const QString staged = m_scratch.path(ScratchFile::Input);
    const Result<> copied =
        m_staging == Staging::TwoCopies ? copyFile(input, staged) : cloneFile(input, staged);
    if (!copied)
        return reportAndSkip(ConvertQueueReport::StageInput,
                             inUserTerms(copied.error(), handOverFailed(input)));
    // Without a ledger's word, the converter encodes: no earlier MP3 lies beside the input.
    m_scratch.remove(ScratchFile::EarlierMp3);
    if (DeliveryLedger* ledger = m_delivered.ledger()) {
        const Result<Making> making =
            ledger->staged(position, staged, m_scratch.path(ScratchFile::EarlierMp3));
        if (!making)
            return reportAndSkip(ConvertQueueReport::StageInput, making.error());
    }
    return Step::Next;
}

QString FileConversion::handOverFailed(const QString& input) const {
    return u"Cannot hand " + input + u" to the converter";
}

// Nothing stale stays beside a fresh sentinel.
FileConversion::Step FileConversion::placeSentinel(const QString& input) {
    for (ScratchFile stale : {ScratchFile::Wave, ScratchFile::Output, ScratchFile::Sentinel})
        m_scratch.remove(stale);
    const QString sentinel = m_scratch.path(ScratchFile::Sentinel);
    const Result<> placed = m_staging == Staging::TwoCopies
                                ? copyFile(m_scratch.path(ScratchFile::Input), sentinel)
                                : linkEmptyFile(m_scratch.emptySentinelSource(), sentinel);
    return placed ? Step::Next
                  : reportAndSkip(ConvertQueueReport::PlaceSentinel,
                                  inUserTerms(placed.error(), handOverFailed(input)));
}

Failure FileConversion::timedOut(const QString& input) const {
    return runFailure(u"The converter did not finish " + input + u" within " +
                      QString::number(m_control.timeLimit().value_or(0s).count()) +
                      u" seconds and was ended." + converterSaid(input));
}

// A file's conversion has ended only once the converter's whole process group has gone:
// what the script leaves running could still write into the scratch folder, after the
// program has cleared it or while a later file or run works there. A stop has asked the group
// to end and kills it after the grace time; what a finished script left running gets the
// sentinel's grace to end by itself, then it is ended the same way, so that no helper a
// converter forgot can hold a run for ever.
QCoro::Task<> FileConversion::awaitConverterGroup() const {
    const std::shared_ptr<ChildProcess> program = m_shell.startedProgram();
    QElapsedTimer waited;
    waited.start();
    bool ending = false;
    while (program && program->groupHasMembers()) {
        if (!ending && std::chrono::milliseconds(waited.elapsed()) >= m_control.sentinelGrace()) {
            program->endGroup(kLeftoverGrace);
            ending = true;
        }
        co_await sleepPrecisely(kSentinelPoll);
    }
}

// Starts the script hidden in the scratch folder and waits until it has ended.
QCoro::Task<FileConversion::Step> FileConversion::runConverter(const QString& input) {
    co_await m_shell.startAndWait(m_command, ShowMode::Hidden, m_scratch.folder(), m_converterEnd);
    co_await awaitConverterGroup();
    if (m_control.isStopped())
        co_return Step::Stop;
    if (const auto program = m_shell.startedProgram(); program && program->timedOut())
        co_return reportAndSkip(ConvertQueueReport::StartConverter, timedOut(input));
    if (!m_shell.hasFailure())
        co_return Step::Next;
    const Failure& failure = m_shell.failure();
    co_return reportAndSkip(
        ConvertQueueReport::StartConverter,
        {failure.number, failure.source,
         u"Cannot start the converter " + m_command + u": " + failure.description});
}

Failure FileConversion::sentinelLeftBehind(const QString& input) const {
    const double seconds = m_control.sentinelGrace().count() / 1000.0;
    return runFailure(u"The converter ended without finishing " + input + u": " + m_mp3 +
                      u" was still not declared complete " + QString::number(seconds) +
                      u" seconds later." + converterSaid(input));
}

// The script has ended; its sentinel must go, within a grace time.
QCoro::Task<FileConversion::Step> FileConversion::awaitSentinel(const QString& input) {
    QElapsedTimer waited;
    waited.start();
    while (m_scratch.isPresent(ScratchFile::Sentinel)) {
        if (std::chrono::milliseconds(waited.elapsed()) >= m_control.sentinelGrace())
            co_return reportAndSkip(ConvertQueueReport::AwaitSentinel, sentinelLeftBehind(input));
        co_await m_control.pause(kSentinelPoll);
        if (m_control.isStopped())
            co_return Step::Stop;
    }
    co_return Step::Next;
}

// With several jobs, an earlier row of the same name delivers (or fails) first.
QCoro::Task<FileConversion::Step>
FileConversion::awaitEarlierNamesakes(int position, const QString& input,
                                      const std::function<QString()>& outputFolder) {
    for (;;) {
        const QString folder = outputFolder();
        const Result<QString> destination = m_delivered.destinationOf(position, input, folder);
        if (!destination || !m_delivered.earlierNamesakePending(position, *destination, folder))
            co_return Step::Next;
        co_await m_control.pause(kSentinelPoll);
        if (m_control.isStopped())
            co_return Step::Stop;
    }
}

Result<> FileConversion::checkDelivery(const QString& input, const QString& destination) const {
    if (const std::optional<QString> earlier = m_delivered.madeFrom(destination))
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot save the MP3 file of " + input + u" as " + destination + u": " +
                        *earlier + u" was saved under that name in this run and is kept");
    if (isSameFile(input, destination))
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot copy the MP3 file to " + destination +
                        u": that is the input file itself, which is kept");
    if (const std::optional<QString> queued = m_delivered.queuedFileAt(destination, input))
        return fail(FailureNumber::PathFileAccess, u"Cannot save the MP3 file of " + input +
                                                       u" as " + destination + u": " + *queued +
                                                       u" is queued in this run and is kept");
    return convertersMp3(input);
}

Result<> FileConversion::convertersMp3(const QString& input) const {
    if (!m_scratch.isPresent(ScratchFile::Output))
        return fail(FailureNumber::FileNotFound,
                    u"The converter wrote no MP3 file for " + input + u"." + converterSaid(input));
    return {};
}

// The ledger has planned every MP3 and checks it as it writes.
FileConversion::Step FileConversion::deliverThroughLedger(DeliveryLedger& ledger, int position,
                                                          const QString& input,
                                                          const QString& destination,
                                                          FileSync sync) {
    const Result<> made = convertersMp3(input);
    const Result<Delivery> delivered =
        made ? ledger.deliver(position, input, m_scratch.path(ScratchFile::Output), sync)
             : std::unexpected(made.error());
    if (delivered)
        return *delivered == Delivery::AlreadyThere ? Step::Kept : Step::Next;
    m_guard.report(ConvertQueueReport::Deliver,
                   inUserTerms(delivered.error(),
                               u"Cannot save the MP3 file of " + input + u" as " + destination));
    return delivered.error().number == FailureNumber::DiskFull ? Step::OutputFull : Step::SkipFile;
}

// The MP3 goes to the output folder under the input's name.
FileConversion::Step FileConversion::deliver(int position, const QString& input,
                                             const QString& outputFolder) {
    if (DeliveryLedger* ledger = m_delivered.ledger()) {
        const Result<QString> destination =
            m_delivered.destinationOf(position, input, outputFolder);
        // The MP3's own folder may not exist yet: the output folder's file system decides.
        const bool later = destination && !m_sync.syncEachFileIn(outputFolder);
        const Step step =
            deliverThroughLedger(*ledger, position, input, destination.value_or(QString()),
                                 later ? FileSync::Later : FileSync::Now);
        if (step == Step::Next && destination)
            m_notes = converterNotes(input, *destination);
        return step;
    }
    const std::optional<QString> destination = m_guard.value(
        ConvertQueueReport::NameOutput, m_delivered.destinationOf(position, input, outputFolder));
    if (!destination)
        return Step::SkipFile;
    Result<> delivered = checkDelivery(input, *destination);
    if (delivered) {
        const QString folder = destination->left(destination->lastIndexOf(kSeparator));
        const FileSync sync = m_sync.syncEachFileIn(folder) ? FileSync::Now : FileSync::Later;
        // The converter's MP3 is a scratch file: moved where that is the same as a copy.
        delivered =
            deliverFile(m_scratch.path(ScratchFile::Output), *destination, sync, Source::MayMove);
    }
    if (!delivered)
        delivered = std::unexpected(inUserTerms(
            delivered.error(), u"Cannot save the MP3 file of " + input + u" as " + *destination));
    if (!m_guard.passed(ConvertQueueReport::Deliver, delivered))
        return delivered.error().number == FailureNumber::DiskFull ? Step::OutputFull
                                                                   : Step::SkipFile;
    m_delivered.add(*destination, input);
    m_notes = converterNotes(input, *destination);
    return Step::Next;
}

QCoro::Task<FileOutcome> FileConversion::convert(int position, QString input,
                                                 std::function<QString()> outputFolder) {
    m_notes.clear();
    co_await m_control.pause(m_pause);
    if (m_control.isStopped())
        co_return FileOutcome::Stopped;
    const Result<QString> destination = m_delivered.destinationOf(position, input, outputFolder());
    m_mp3 = destination ? fileNameOf(*destination) : plainMp3Name(input);
    if (const Step staged = stageInput(position, input); staged != Step::Next)
        co_return staged == Step::Kept ? FileOutcome::Kept : FileOutcome::Failed;
    if (placeSentinel(input) != Step::Next)
        co_return FileOutcome::Failed;
    Step step = co_await runConverter(input);
    if (step == Step::Next)
        step = co_await awaitSentinel(input);
    // A ledger's plan gives no two rows one MP3.
    if (step == Step::Next && !m_delivered.ledger())
        step = co_await awaitEarlierNamesakes(position, input, outputFolder);
    if (step == Step::Next)
        step = deliver(position, input, outputFolder());
    switch (step) {
    case Step::Next:
        co_return FileOutcome::Converted;
    case Step::Stop:
        co_return FileOutcome::Stopped;
    case Step::OutputFull:
        co_return FileOutcome::OutputFull;
    case Step::Kept:
        co_return FileOutcome::Kept;
    case Step::SkipFile:
        break;
    }
    co_return FileOutcome::Failed;
}

} // namespace varomel
