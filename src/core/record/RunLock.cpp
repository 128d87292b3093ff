#include "record/RunLock.h"

#include "platform/NativePath.h"
#include "platform/PathSeparator.h"

#include <filesystem>
#include <map>
#include <QLockFile>
#include <unistd.h>
#include <vector>

namespace varomel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartPrefix = ".varomel-part-";

QString lockPathFor(const QString& outputFolder, qint64 pid) {
    return joinPath(outputFolder, u".varomel-run-" + QString::number(pid) + u".lock");
}

// The process number in a part file's name, or none for any other name.
std::optional<qint64> ownerOf(const std::string& name) {
    if (!name.starts_with(kPartPrefix))
        return std::nullopt;
    const std::string rest = name.substr(kPartPrefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.size() - dash != 7)
        return std::nullopt;
    qint64 pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9')
            return std::nullopt;
        pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

// Every part file below the folder, by the process that wrote it.
std::map<qint64, std::vector<fs::path>> partFilesIn(const QString& outputFolder) {
    std::map<qint64, std::vector<fs::path>> parts;
    std::error_code error;
    fs::recursive_directory_iterator it(nativePath(outputFolder),
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (const auto pid = ownerOf(it->path().filename().native()))
            parts[*pid].push_back(it->path());
    }
    return parts;
}

} // namespace

RunLock::RunLock(std::unique_ptr<QLockFile> lock) : m_lock(std::move(lock)) {}

RunLock::~RunLock() = default;

std::unique_ptr<RunLock> RunLock::take(const QString& outputFolder) {
    auto lock = std::make_unique<QLockFile>(lockPathFor(outputFolder, ::getpid()));
    lock->setStaleLockTime(0); // a run may take hours: only a dead owner makes it stale
    if (!lock->tryLock(0))
        return nullptr;
    return std::unique_ptr<RunLock>(new RunLock(std::move(lock)));
}

QString RunLock::partPattern() const {
    return QString::fromLatin1(kPartPrefix) + QString::number(::getpid()) + u"-XXXXXX";
}

int RunLock::removeOrphanParts(const QString& outputFolder) {
    int removed = 0;
    for (const auto& [pid, files] : partFilesIn(outputFolder)) {
        if (pid == ::getpid())
            continue;
        QLockFile owner(lockPathFor(outputFolder, pid));
        owner.setStaleLockTime(0);
        if (!owner.tryLock(0))
            continue; // its run is alive
        for (const fs::path& file : files) {
            std::error_code error;
            removed += fs::remove(file, error) ? 1 : 0;
        }
        owner.unlock();
    }
    return removed;
}

} // namespace varomel
