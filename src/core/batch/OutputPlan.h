#pragma once

#include "batch/CommandLine.h"
#include "convert/Destination.h"

#include <cstdio>
#include <optional>
#include <QString>
#include <vector>

namespace varomel {

class FileQueue;

// What a batch does with one queued input.
enum class PlanStep {
    Convert,  // its MP3 is made
    Skip,     // its MP3 is there and stays (--update, --no-clobber)
    Refuse,   // missing, no MP3 can be named for it, or an input queued before it has that MP3
    PassOver, // taken from a folder by -e '*' and plainly not audio: left quietly
};

struct PlannedFile {
    QString input;
    QString destination; // the MP3's path; empty when refused for want of a name
    PlanStep step = PlanStep::Convert;
    QString refusal; // why, naming the file
};

// Every queued input's MP3, decided before the run: named after the input (in the output
// folder, or below it in the input's own folder with --keep-folders, every name made safe for
// a stick) or by the --name pattern; looked up for --update and --no-clobber; the first input
// queued for an MP3 keeps it.
struct OutputPlan {
    std::vector<PlannedFile> files; // in queue order
    int toConvert = 0;
    int skipped = 0;
    int refused = 0;
    int passedOver = 0;

    // The run's rule: row `position` of the queue `requeue` leaves is the position-th file to
    // convert; its folder is made when its MP3 is delivered.
    DestinationRule destinationRule() const;
    // Turns the files at these queue positions to PassOver. They keep the MP3 name they
    // claimed, so that no other input's MP3 replaces a file of theirs.
    void passOver(const std::vector<int>& positions);
    // Leaves in the queue only the files to convert, in order.
    void requeue(FileQueue& queue) const;
    // The failure lines of the refused files, and what --dry-run prints.
    void reportRefusals(std::FILE* stream) const;
    void printDryRun(std::FILE* stream, ExistingMp3 rule) const;

private:
    friend OutputPlan planOutputs(const FileQueue&, const std::vector<QString>&, const QString&,
                                  const BatchOptions&);
    std::vector<int> m_converted; // the index in `files` of each file to convert
};

// `folders` holds, for each row of the queue, the folder the input lies in below the folder it
// was found in ("" when named directly).
OutputPlan planOutputs(const FileQueue& queue, const std::vector<QString>& folders,
                       const QString& outputFolder, const BatchOptions& options);

// The folder a listed name keeps with --keep-folders: its folder below the current one, or ""
// for a name outside it.
QString listedFolder(const QString& name, const QString& currentFolder);

// The relative folder of a walked file below the folder argument it was found in.
QString walkedFolder(const QString& row, const QString& root);

} // namespace varomel
