#include "record/RunLock.h"

#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"
#include "record/RunOwner.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace varomel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartPrefix = ".varomel-part-";
constexpr std::string_view kLockPrefix = ".varomel-run-";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::size_t kLongestPid = 10;
constexpr std::size_t kLongestLockText = 4096;

std::string lockNameFor(qint64 pid) {
    return std::string(kLockPrefix) + std::to_string(pid) + std::string(kLockSuffix);
}

// The process number that `text` spells; none unless it is all digits.
std::optional<qint64> pidIn(std::string_view text) {
    if (text.empty() || text.size() > kLongestPid)
        return std::nullopt;
    qint64 pid = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        pid = pid * 10 + (digit - '0');
    }
    return pid > 0 ? std::optional(pid) : std::nullopt;
}

// The process number in a part file's name, `.varomel-part-PID-XXXXXX`.
std::optional<qint64> partOwner(std::string_view name) {
    if (!name.starts_with(kPartPrefix))
        return std::nullopt;
    name.remove_prefix(kPartPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || name.size() - dash != 7)
        return std::nullopt;
    return pidIn(name.substr(0, dash));
}

// The process number in a lock file's name, `.varomel-run-PID.lock`.
std::optional<qint64> lockOwner(std::string_view name) {
    if (!name.starts_with(kLockPrefix) || !name.ends_with(kLockSuffix))
        return std::nullopt;
    name.remove_prefix(kLockPrefix.size());
    name.remove_suffix(kLockSuffix.size());
    return pidIn(name);
}

struct PartFile {
    qint64 pid;
    fs::path path;
    int depth; // how many folders below the cleaned folder it lies
};

// The locks and part files of other processes in a folder tree.
struct Leftovers {
    std::map<fs::path, qint64> locks;
    std::vector<PartFile> parts;
};

// The locks in the folder itself (its runs keep them there), without walking its tree.
Leftovers locksIn(const fs::path& folder) {
    Leftovers found;
    const qint64 self = ::getpid();
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const auto owner = lockOwner(it->path().filename().native());
        if (owner && *owner != self && it->symlink_status(error).type() == fs::file_type::regular)
            found.locks.emplace(it->path(), *owner);
    }
    return found;
}

Leftovers leftoversIn(const fs::path& folder) {
    Leftovers found;
    const qint64 self = ::getpid();
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->symlink_status(error).type() != fs::file_type::regular)
            continue;
        const std::string name = it->path().filename().native();
        if (const auto pid = partOwner(name); pid && *pid != self)
            found.parts.push_back({*pid, it->path(), it.depth()});
        else if (const auto owner = lockOwner(name); owner && *owner != self)
            found.locks.emplace(it->path(), *owner);
    }
    return found;
}

// What a lock file says, and whether a live process holds it locked (flock), as a run holds
// its own and older runs (QLockFile) held theirs: a held lock is never taken for a dead run's.
struct LockState {
    QByteArray text;
    bool held = false;
};

LockState readLock(const fs::path& lock) {
    LockState state;
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return state;
    state.text.resize(kLongestLockText);
    const ssize_t got = ::read(fd, state.text.data(), state.text.size());
    state.text.resize(got > 0 ? got : 0);
    state.held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return state;
}

// Whether the run of a lock file has ended; a lock that cannot be read is judged by its
// process number alone.
bool lockedRunEnded(const fs::path& lock, qint64 pid) {
    const LockState state = readLock(lock);
    return !state.held && !RunOwner::fromLockText(pid, state.text).stillRuns();
}

// Judges each run once, by its lock in the part's folder or the nearest folder above it, up
// to the cleaned folder; without a lock, by its process number alone.
class RunJudge {
public:
    explicit RunJudge(const Leftovers& found) : m_locks(found.locks) {}

    bool partEnded(const PartFile& part) {
        const std::string lockName = lockNameFor(part.pid);
        fs::path folder = part.path.parent_path();
        for (int level = part.depth; level >= 0; --level, folder = folder.parent_path()) {
            if (const fs::path lock = folder / lockName; m_locks.contains(lock))
                return lockEnded(lock);
        }
        return !RunOwner::fromLockText(part.pid, {}).stillRuns();
    }

    bool lockEnded(const fs::path& lock) {
        const auto judged = m_ended.find(lock);
        if (judged != m_ended.end())
            return judged->second;
        return m_ended[lock] = lockedRunEnded(lock, m_locks.at(lock));
    }

private:
    const std::map<fs::path, qint64>& m_locks;
    std::map<fs::path, bool> m_ended;
};

} // namespace

RunLock::RunLock(QString path, int descriptor)
    : m_path(std::move(path)), m_descriptor(descriptor) {}

RunLock::~RunLock() {
    ::unlink(nativeBytes(m_path).constData());
    ::close(m_descriptor);
}

std::unique_ptr<RunLock> RunLock::take(const QString& outputFolder) {
    const QString path = joinPath(outputFolder, QString::fromStdString(lockNameFor(::getpid())));
    const QByteArray native = nativeBytes(path);
    const auto create = [&native] {
        return ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    };
    int fd = create();
    // A lock under this number is a dead run's whose number this process got; another
    // computer's run on a shared folder keeps its lock, and this run goes without one.
    if (fd < 0 && errno == EEXIST) {
        const LockState found = readLock(nativePath(path));
        if (!found.held && RunOwner::fromLockText(::getpid(), found.text).onThisComputer() &&
            ::unlink(native.constData()) == 0)
            fd = create();
    }
    if (fd < 0)
        return nullptr;
    // Held while the run lives: a run that judges locks, this program's or an older one's
    // (QLockFile), leaves a locked one alone.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const QByteArray text = RunOwner::thisProcess().lockText();
    if (::write(fd, text.constData(), text.size()) != text.size()) {
        ::unlink(native.constData());
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RunLock>(new RunLock(path, fd));
}

QString RunLock::partPattern() const {
    return QString::fromLatin1(kPartPrefix) + QString::number(::getpid()) + u"-XXXXXX";
}

int RunLock::removeEndedRunsLeftovers(const QString& outputFolder, Reach reach) {
    const Leftovers found = reach == Reach::WholeTree ? leftoversIn(nativePath(outputFolder))
                                                      : locksIn(nativePath(outputFolder));
    RunJudge judge(found);
    int removed = 0;
    for (const PartFile& part : found.parts) {
        std::error_code error;
        if (judge.partEnded(part) && fs::remove(part.path, error))
            ++removed;
    }
    for (const auto& [lock, pid] : found.locks) {
        std::error_code error;
        if (judge.lockEnded(lock))
            fs::remove(lock, error);
    }
    return removed;
}

} // namespace varomel
