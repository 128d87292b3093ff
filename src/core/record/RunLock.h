#pragma once

#include <memory>
#include <QString>

namespace varomel {

// A batch's hold on its output folder while it writes there: a lock file of its own,
// `.varomel-run-<pid>.lock`, which says which process holds it (RunOwner), and a name for the
// part files it writes before giving each its final name, `.varomel-part-<pid>-XXXXXX`, which
// tells whose they are. The lock goes when the run ends, however it ends short of being
// killed outright; what a run killed outright leaves, the next run that writes there removes.
class RunLock {
public:
    // Takes this process's lock in the folder; none when the lock cannot be made (the run then
    // writes its part files under a name no later run removes, as before).
    static std::unique_ptr<RunLock> take(const QString& outputFolder);
    // Removes the lock file.
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // The part file name pattern for mkstemp.
    QString partPattern() const;

    // Removes, in the whole folder tree, the lock files of runs that have ended and the part
    // files they left. A part file is judged by its run's lock in its own folder or the
    // nearest folder above it (a run on a subfolder keeps its lock there), and without one by
    // whether its process still exists. Returns how many part files went.
    // With Reach::LocksHere only the lock files in the folder itself go (a run that writes
    // nothing need not walk a whole library's tree); their runs' part files are judged later
    // by their process numbers.
    enum class Reach { WholeTree, LocksHere };
    static int removeEndedRunsLeftovers(const QString& outputFolder,
                                        Reach reach = Reach::WholeTree);

private:
    RunLock(QString path, int descriptor);

    QString m_path;
    int m_descriptor;
};

} // namespace varomel
