#pragma once

#include <expected>
#include <QByteArray>
#include <QList>
#include <sys/types.h>

namespace varomel {

// A program started by spawnInOwnSession, with the descriptors its starter keeps (both close
// on exec, so the next program started does not inherit them).
struct SpawnedProcess {
    pid_t pid = -1;
    int exitDescriptor = -1;  // readable once the program has ended (a pidfd)
    int errorDescriptor = -1; // the read end of the program's standard error, non-blocking
};

// Starts a program without copying this process: the child shares its memory until it has
// executed the program (as vfork does), so the cost does not grow with the size of the
// program that starts it. The child enters `folder` by its bytes (none: stays here), becomes
// the leader of a session and process group of its own, is sent SIGTERM when this process
// dies, reads nothing (standard input and output are /dev/null) and writes its errors into a
// pipe. Signals this process ignores stay ignored in it; handled ones are reset. On failure
// (nothing was started, or the program could not be executed) the system's error number.
std::expected<SpawnedProcess, int> spawnInOwnSession(const QByteArray& program,
                                                     const QList<QByteArray>& arguments,
                                                     const QByteArray& folder);

} // namespace varomel
