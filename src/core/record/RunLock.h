#pragma once

#include <memory>
#include <QString>

class QLockFile;

namespace varomel {

// A batch's hold on its output folder while it writes there: a lock file of its own,
// `.varomel-run-<pid>.lock`, and a name for the part files it writes before giving each its
// final name, `.varomel-part-<pid>-XXXXXX`, which tells whose they are. A run killed outright
// leaves part files behind; the next run that writes there removes those whose run no longer
// holds its lock (QLockFile: the owner's process is gone).
class RunLock {
public:
    // Takes this process's lock in the folder; none when the lock cannot be made (the run then
    // writes its part files under a name no later run removes, as before).
    static std::unique_ptr<RunLock> take(const QString& outputFolder);
    ~RunLock();

    // The part file name pattern for mkstemp.
    QString partPattern() const;

    // Removes, in the whole folder tree, the part files of runs that hold no lock any more,
    // and those runs' lock files. Returns how many part files went.
    static int removeOrphanParts(const QString& outputFolder);

private:
    explicit RunLock(std::unique_ptr<QLockFile> lock);
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace varomel
