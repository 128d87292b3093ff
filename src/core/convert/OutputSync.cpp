#include "convert/OutputSync.h"

#include "platform/files/NativePath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {

bool OutputSync::syncEachFileIn(const QString& folder) {
    struct stat status {};
    if (::stat(nativeBytes(folder).constData(), &status) != 0)
        return true; // delivery fails with the cause
    auto known = m_seen.find(status.st_dev);
    if (known == m_seen.end()) {
        const StorageProbe probe = probeStorage(folder);
        known = m_seen.emplace(status.st_dev, FileSystem{probe.storage, folder}).first;
    }
    return known->second.storage != Storage::FixedDisk;
}

std::vector<Failure> OutputSync::syncAll() {
    std::vector<Failure> failures;
    for (const auto& [device, system] : m_seen) {
        const int folder =
            ::open(nativeBytes(system.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = folder >= 0 && ::syncfs(folder) == 0;
        const int error = errno;
        if (folder >= 0)
            ::close(folder);
        if (!synced)
            failures.push_back({FailureNumber::PathFileAccess,
                                {},
                                u"Cannot make sure that the MP3 files in " + system.folder +
                                    u" reached their device: " +
                                    QString::fromLocal8Bit(std::strerror(error))});
    }
    return failures;
}

} // namespace varomel
