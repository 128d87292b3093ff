#include "convert/OutputSync.h"

#include "platform/NativePath.h"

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

void OutputSync::syncAll() {
    for (const auto& [device, system] : m_seen) {
        const int folder =
            ::open(nativeBytes(system.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            continue;
        ::syncfs(folder);
        ::close(folder);
    }
}

} // namespace varomel
