#pragma once

#include "convert/DeliveryLedger.h"
#include "convert/Destination.h"
#include "convert/ScratchFolder.h"
#include "platform/process/Shell32.h"

#include <functional>
#include <memory>
#include <QCoro/QCoroTask>
#include <QString>
#include <vector>

namespace varomel {

class ConversionObserver;
class FileQueue;
struct RunSummary;
class RunControl;
struct AppEnvironment;

// What the reports of "Start Converting" carry: the handler's source and each step's number.
namespace ConvertQueueReport {
inline constexpr auto Source = "in Varomel11/7/2013.Form1.PushButton2_Click ";
inline constexpr qint32 ReadRow = 110;        // the row is no longer there
inline constexpr qint32 StageInput = 118;     // copying the input to "vesk.ogg"
inline constexpr qint32 PlaceSentinel = 132;  // copying it again as the sentinel
inline constexpr qint32 StartConverter = 134; // starting the script
inline constexpr qint32 AwaitSentinel = 136;  // the script ended but left the sentinel
inline constexpr qint32 NameOutput = 140;     // naming the MP3 after the input
inline constexpr qint32 Deliver = 142;        // copying the MP3 to the output folder
} // namespace ConvertQueueReport

inline constexpr auto kDoneMessage = "Done.";
inline constexpr auto kNoFilesMessage = "No files added.";
inline constexpr auto kStartCaption = "Start Converting";
inline constexpr auto kCancelCaption = "Cancel Converting";

// The converter script beside the program. There is none for Windows yet.
inline constexpr auto kConverterScript = "ogg2mp3.sh";

// The command the converter is started with: its full path in double quotes.
QString converterCommand(const QString& appDir);

// The progress value while file `position` of `rowCount` is converted.
double progressFor(int position, int rowCount);

// What the user is told after cancelling.
QString cancelledMessage(int converted, int total);
// What the user is told at the end of a run in which some files were not converted.
QString doneWithFailuresMessage(int converted, int total);
// The window's closing box: done, with the files not converted, or cancelled. Rows queued
// during the run are left for the next one, and the box says so and what the next run does.
// With `folderToName`, the box says that the MP3 files are there.
QString closingMessage(const RunSummary& summary, const QString& folderToName = {});

// What a run works on: the queue's rows, each read when the run reaches it, and the output
// folder, read before each delivery (the user may change it while the run goes on).
struct RunInput {
    const FileQueue& queue;
    std::function<QString()> outputFolder;
    DestinationRule destination = {}; // none: each MP3 is named after its input
    // A batch's record of its output, which names, checks and records each delivery.
    std::shared_ptr<DeliveryLedger> ledger = {};
    // How the user chooses another output folder, told when the one given cannot be used.
    QString otherOutputFolderHint =
        QStringLiteral("Choose another folder in \"Save Results To This Folder\".");
};

// Where a run's jobs work. Each job converts one file at a time in a scratch folder of its
// own, so several jobs convert side by side. The run takes the first `count` candidates whose
// lock it gets, and is refused only when it gets none. Without candidates, one job works in
// the run's usual folder (ScratchFolder::forRun).
struct RunJobs {
    std::vector<ScratchFolder> candidates;
    int count = 1;
    // The window waits one more cycle after each converter has ended; a batch need not.
    WaitEnd converterEnd = WaitEnd::AfterFullCycle;
    Staging staging = Staging::TwoCopies;
    // The window leaves a file's scratch files until the next file (its MP3 may be wanted
    // when its delivery failed); a batch removes them at once.
    bool clearAfterEachFile = false;
    // Told when fewer folders than `count` could be locked: how many, and why not more.
    std::function<void(int locked, const Failure& why)> fewerThanAsked = {};
    // Once the output's device is full, a batch takes no new file (each would only fail its
    // delivery) and names the files left unconverted; the window goes on file by file.
    bool stopWhenOutputFull = false;
};

// The "Start Converting" button: converts every queued file into the output folder through
// the converter script, telling the observer how it goes. Does nothing while another run is
// active; touches nothing once the control has been abandoned.
QCoro::Task<> convertQueue(RunInput input, AppEnvironment& env, std::shared_ptr<RunControl> control,
                           ConversionObserver& observer, RunJobs jobs = {});

} // namespace varomel
