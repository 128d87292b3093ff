#pragma once

#include <QString>

namespace varomel {

// Why a run did not start.
enum class RunRefusal {
    NothingQueued,        // the queue is empty
    OutputFolderUnusable, // the output folder cannot be made, or nothing can be saved in it
    ScratchFolderBusy,    // another run holds the scratch folder, or its lock cannot be made
};

// One failed step of one file, as the user's report names it; the run goes on with the next
// file.
struct RunFailure {
    qint32 reportNumber = 0; // the step's number, "at line ..." in the report
    QString source;          // the handler the report names
    QString text;            // what went wrong, naming the file
};

// How a run ended.
struct RunSummary {
    int converted = 0; // files delivered to the output folder
    int failed = 0;    // failures reported on the way
    int total = 0;     // rows the run set out to convert
    bool cancelled = false;
    int addedMeanwhile = 0; // rows queued while the run went on, left for the next run
    friend bool operator==(const RunSummary&, const RunSummary&) = default;
};

// What a conversion run tells whoever started it: the window turns it into its pointer, its
// progress bar and its boxes; a command line into its output.
class ConversionObserver {
public:
    virtual ~ConversionObserver() = default;

    virtual void runRefused(RunRefusal why, const QString& message) = 0;
    // True while a file is being worked on; false once the run is over.
    virtual void busyChanged(bool busy) = 0;
    // 0 to 100 while the run goes on; 0 again at its end.
    virtual void progressChanged(double percent) = 0;
    virtual void fileFailed(const RunFailure& failure) = 0;
    // A job has taken up the file in row `position`, and has finished with it (converted,
    // failed or stopped). Jobs work side by side, so several files may be under way at once.
    virtual void fileStarted(int position, const QString& input) {
        Q_UNUSED(position);
        Q_UNUSED(input);
    }
    virtual void fileEnded(int position) { Q_UNUSED(position); }
    // What the converter noted on a file it converted (a length it could not check, tags it
    // had to repair or leave out), a line each, naming the input.
    virtual void fileNoted(int position, const QString& note) {
        Q_UNUSED(position);
        Q_UNUSED(note);
    }
    // The run is over. Not called when it stopped because its owner went away.
    virtual void runEnded(const RunSummary& summary) = 0;
};

} // namespace varomel
