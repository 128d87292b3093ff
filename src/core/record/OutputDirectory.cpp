#include "record/OutputDirectory.h"

#include "platform/files/DirectoryListing.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace varomel {

namespace {

// The magic numbers statfs gives for the file systems whose ways a type tells.
constexpr unsigned long kMsdosMagic = 0x4d44;
constexpr unsigned long kExfatMagic = 0x2011BAB0;
constexpr unsigned long kNtfsMagic = 0x5346544e;
constexpr unsigned long kFuseMagic = 0x65735546;
// The native local file systems, which keep a file's number and change time as its own.
constexpr std::array<unsigned long, 5> kKeepersOfChangeTimes{
    0xEF53,     // ext2, ext3, ext4
    0x58465342, // XFS
    0x9123683E, // Btrfs
    0xF2F52010, // F2FS
    0x01021994, // tmpfs
};

constexpr qint64 kSecondNs = 1'000'000'000;

// The time the probe file is given: an odd second and nanoseconds in every digit, so that
// what the file system keeps of it shows its step.
constexpr struct timespec kProbeTime { 1'600'000'001, 123'456'789 };

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString nearestExistingFolder(const QString& folder) {
    QString candidate = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat status {};
    while ((::stat(nativeBytes(candidate).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) &&
           candidate != u"/")
        candidate = QFileInfo(candidate).path();
    return candidate;
}

// Opens one folder below `parent` without following a link: with openat2's guarantees where
// the kernel has it, else with O_NOFOLLOW, which says the same of a single name.
int openBeneath(int parent, const QByteArray& name) {
    static std::atomic<bool> noOpenat2 = false;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (!noOpenat2) {
        struct open_how how {};
        how.flags = kFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, parent, name.constData(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return int(fd);
        noOpenat2 = true; // an older kernel, or a sandbox that forbids the call
    }
    return ::openat(parent, name.constData(), kFlags);
}

// A folder path of several parts below `parent` in one call, never through a link: only where
// the kernel has openat2 (-1 with ENOSYS elsewhere, for the caller to go a part at a time).
int openPathBeneath(int parent, const QByteArray& path) {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, parent, path.constData(), &how, sizeof how);
    if (fd < 0 && errno == EPERM)
        errno = ENOSYS; // a sandbox that forbids the call
    return int(fd);
}

// Why `name` in `parent` (shown as `path`) could not be opened as a folder, in words that
// name the culprit.
QString whyNoFolder(int parent, const QByteArray& name, const QString& path, int error) {
    struct stat status {};
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return systemText(error);
    if (S_ISLNK(status.st_mode)) {
        std::array<char, PATH_MAX> target{};
        const ssize_t length =
            ::readlinkat(parent, name.constData(), target.data(), target.size() - 1);
        return path + u" is a link" +
               (length > 0 ? u" to " + fromNativeBytes(QByteArrayView(target.data(), length))
                           : QString()) +
               u", and links below the output folder are not followed";
    }
    if (!S_ISDIR(status.st_mode))
        return path + (S_ISREG(status.st_mode) ? u" is a file, not a folder" : u" is not a folder");
    return systemText(error);
}

bool exists(int folder, const QByteArray& name) {
    struct stat status {};
    return ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

QByteArray randomLetters(int count) {
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray letters;
    for (int i = 0; i < count; ++i)
        letters += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return letters;
}

// A rename that the file system does not take with these flags (FUSE and older file systems).
bool flagsRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// This run's part files are what a run killed at that moment leaves, and the next run removes.
QByteArray partPrefix() {
    return ".varomel-part-" + QByteArray::number(::getpid()) + '-';
}
constexpr char kKeptPrefix[] = ".varomel-kept-";

// Renames the file at `name` to a free name in its folder beginning with `prefix`. The name,
// or none with errno set. With `lookFirst`, where the file system cannot rename without
// replacing, a random name looked at and found free is taken by a plain rename.
std::optional<QByteArray> renameToPrivate(int folder, const QByteArray& name,
                                          const QByteArray& prefix, bool lookFirst = false) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray aside = prefix + randomLetters(6);
        if (::renameat2(folder, name.constData(), folder, aside.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (lookFirst && flagsRefused(errno)) {
            struct stat taken {};
            if (::fstatat(folder, aside.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            if (errno == ENOENT &&
                ::renameat(folder, name.constData(), folder, aside.constData()) == 0)
                return aside;
            return std::nullopt;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Removes the file at `name` when it is the file judged. 0, ENOENT when nothing is there,
// ESTALE when another file is there (it stays), or the system's error.
int removeJudged(int folder, const QByteArray& name, const JudgedFile& judged) {
    struct stat now {};
    const std::optional<QByteArray> aside = renameToPrivate(folder, name, partPrefix());
    if (!aside && flagsRefused(errno)) {
        if (const int error = lookNow(folder, name.constData(), now); error != 0)
            return error;
        if (!judged.isIn(now))
            return ESTALE;
        return ::unlinkat(folder, name.constData(), 0) == 0 ? 0 : errno;
    }
    if (!aside)
        return errno;
    if (lookNow(folder, aside->constData(), now) == 0 && judged.isIn(now) &&
        ::unlinkat(folder, aside->constData(), 0) == 0)
        return 0;
    const int error = judged.isIn(now) ? errno : ESTALE;
    if (::renameat2(folder, aside->constData(), folder, name.constData(), RENAME_NOREPLACE) == 0)
        return error;
    // A file took the name meanwhile: the one taken aside stays, under a name no run removes.
    renameToPrivate(folder, *aside, kKeptPrefix);
    return EEXIST;
}

// The step of the file system's times, from what it kept of kProbeTime; none when it kept
// something no step explains.
std::optional<qint64> stepOf(const struct timespec& kept) {
    const qint64 given = qint64(kProbeTime.tv_sec) * kSecondNs + kProbeTime.tv_nsec;
    const qint64 seen = qint64(kept.tv_sec) * kSecondNs + kept.tv_nsec;
    for (qint64 step = 1; step <= 2 * kSecondNs; step *= step == kSecondNs ? 2 : 10)
        if (given / step * step == seen)
            return step;
    return std::nullopt;
}

// What one probe file in the folder tells of how names and times are kept.
struct ProbeAnswer {
    NameComparison names;
    std::optional<qint64> step;
};

// Makes a probe file, gives it kProbeTime, and looks it up under other spellings: the case
// of its letters swapped, and (once renamed to hold a composed "é") that letter decomposed.
// None when nothing can be made there.
std::optional<ProbeAnswer> askWithProbeFile(int root) {
    QByteArray name = ".varomel-probe-" + randomLetters(8);
    Descriptor file(::openat(root, name.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen())
        return std::nullopt;
    const std::array<struct timespec, 2> times{kProbeTime, kProbeTime};
    const bool timed = ::futimens(file.get(), times.data()) == 0;
    file.close();
    ProbeAnswer answer;
    struct stat status {};
    if (timed && ::fstatat(root, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        answer.step = stepOf(status.st_mtim);
    answer.names.foldsCase = exists(root, swappedCase(name));
    // A file system that refuses the letter cannot hold two spellings of it either.
    const QByteArray composed = name + "-\xC3\xA9";
    if (::renameat(root, name.constData(), root, composed.constData()) == 0) {
        name = composed;
        answer.names.normalizes = exists(root, name.left(name.size() - 2) + "e\xCC\x81");
    }
    ::unlinkat(root, name.constData(), 0);
    return answer;
}

// How a file system of this type compares names, when it cannot be asked: FAT, exFAT, NTFS
// and FUSE file systems are taken as case-blind.
NameComparison namesOfType(unsigned long fileSystem) {
    return {fileSystem == kMsdosMagic || fileSystem == kExfatMagic || fileSystem == kNtfsMagic ||
                fileSystem == kFuseMagic,
            false};
}

bool cannotSync(int error) {
    return error == EINVAL || error == EROFS; // a file system with nothing to sync
}

} // namespace

int lookNow(int folder, const char* name, struct stat& out) {
    struct statx now {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME,
                &now) != 0)
        return errno;
    out = {};
    out.st_mode = now.stx_mode;
    out.st_ino = now.stx_ino;
    out.st_dev = makedev(now.stx_dev_major, now.stx_dev_minor);
    out.st_size = off_t(now.stx_size);
    out.st_mtim = {now.stx_mtime.tv_sec, long(now.stx_mtime.tv_nsec)};
    out.st_ctim = {now.stx_ctime.tv_sec, long(now.stx_ctime.tv_nsec)};
    return 0;
}

bool JudgedFile::isIn(const struct stat& now) const {
    const qint64 modified = qint64(now.st_mtim.tv_sec) * kSecondNs + now.st_mtim.tv_nsec;
    return S_ISREG(now.st_mode) && now.st_size == size && modified == modifiedNs &&
           (!identity || *identity == std::pair<quint64, quint64>(now.st_dev, now.st_ino));
}

DevicePolicy devicePolicy(const StorageFacts& facts) {
    const bool pulled = storageFor(facts) == Storage::MayBePulled;
    return {pulled, pulled, pulled ? RecordJournal::Rollback : RecordJournal::WriteAheadLog};
}

qint64 timeGranularityOfType(unsigned long fileSystem) {
    switch (fileSystem) {
    case kMsdosMagic:
    case kFuseMagic: // FAT as well, for all that can be told
        return 2 * kSecondNs;
    case kExfatMagic:
        return 10'000'000;
    case kNtfsMagic:
        return 100;
    default:
        return 1;
    }
}

OutputDirectory OutputDirectory::open(const QString& folder, Access access) {
    OutputDirectory directory;
    directory.m_path = folder;
    directory.m_access = access;
    directory.m_root =
        Descriptor(::open(nativeBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    directory.probe(directory.isOpen() ? folder : nearestExistingFolder(folder));
    return directory;
}

void OutputDirectory::probe(const QString& existing) {
    const Descriptor described(
        isOpen() ? ::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0)
                 : ::open(nativeBytes(existing).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<StorageFacts> facts =
        described.isOpen() ? storageFactsOf(described.get()) : std::nullopt;
    const StorageFacts known = facts.value_or(StorageFacts{});
    m_policy = devicePolicy(known);
    m_names = namesOfType(known.fileSystem);
    m_timeGranularityNs = timeGranularityOfType(known.fileSystem);
    m_keepsIdentities = known.fileSystem != kMsdosMagic && known.fileSystem != kExfatMagic &&
                        known.fileSystem != kFuseMagic;
    m_keepsChangeTimes =
        facts.has_value() &&
        std::ranges::find(kKeepersOfChangeTimes, known.fileSystem) != kKeepersOfChangeTimes.end();
    if (!isOpen() || m_access != Access::Write)
        return;
    if (const std::optional<ProbeAnswer> answer = askWithProbeFile(m_root.get())) {
        m_names = answer->names;
        m_timeGranularityNs = answer->step.value_or(m_timeGranularityNs);
    }
}

Result<QStringList> OutputDirectory::checkedParts(const QString& relative) {
    QString wrong;
    const QStringList parts = relative.split(u'/');
    if (relative.isEmpty())
        wrong = QStringLiteral("it is empty");
    else if (relative.startsWith(u'/'))
        wrong = QStringLiteral("it is absolute");
    else if (relative.contains(QChar(0)))
        wrong = QStringLiteral("it holds a NUL character");
    for (const QString& part : parts)
        if (wrong.isEmpty() && (part.isEmpty() || part == u"." || part == u".."))
            wrong = part.isEmpty() ? QStringLiteral("it has an empty part")
                                   : u"it has a \"" + part + u"\" part";
    if (!wrong.isEmpty())
        return fail(FailureNumber::InvalidArgument,
                    u"\"" + relative + u"\" is not a path below the output folder: " + wrong);
    return parts;
}

Result<Descriptor> OutputDirectory::openFolder(const QStringList& parts, qsizetype count,
                                               Folders folders) const {
    if (!isOpen())
        return fail(FailureNumber::PathFileAccess,
                    m_path + u" cannot be opened: " + systemText(ENOENT));
    Descriptor current(::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0));
    QString path = m_path;
    for (qsizetype i = 0; i < count && current.isOpen(); ++i) {
        const QByteArray name = nativeBytes(parts[i]);
        path = joinPath(path, parts[i]);
        int next = openBeneath(current.get(), name);
        if (next < 0 && errno == ENOENT && folders == Folders::Make && m_access == Access::Write) {
            if (::mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                return fail(FailureNumber::PathFileAccess, systemText(errno));
            next = openBeneath(current.get(), name);
        }
        if (next < 0)
            return fail(FailureNumber::PathFileAccess,
                        whyNoFolder(current.get(), name, path, errno));
        current = Descriptor(next);
    }
    if (!current.isOpen())
        return fail(FailureNumber::PathFileAccess, systemText(errno));
    return current;
}

Result<PlaceInFolder> OutputDirectory::place(const QString& relative, Folders folders) const {
    m_lookedInto.clear(); // what changes below the folder is looked at afresh
    const Result<QStringList> parts = checkedParts(relative);
    if (!parts)
        return std::unexpected(parts.error());
    Result<Descriptor> folder = openFolder(*parts, parts->size() - 1, folders);
    if (!folder)
        return std::unexpected(folder.error());
    return PlaceInFolder{std::move(*folder), nativeBytes(parts->constLast()),
                         joinPath(m_path, relative)};
}

Result<Descriptor> OutputDirectory::openToRead(const QString& relative) const {
    const Result<PlaceInFolder> where = place(relative, Folders::Existing);
    if (!where)
        return std::unexpected(where.error());
    Descriptor file(::openat(where->folder.get(), where->name.constData(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0)
        return fail(FailureNumber::PathFileAccess,
                    errno == ELOOP ? QStringLiteral("it is a link") : systemText(errno));
    if (!S_ISREG(status.st_mode))
        return fail(FailureNumber::PathFileAccess, QStringLiteral("it is not a file"));
    return file;
}

std::optional<struct stat> OutputDirectory::statusOf(const QString& relative) const {
    // The whole folder path in one call where the kernel resolves it beneath the folder (a
    // plan looks at every MP3 of a library this way), else one folder at a time.
    const qsizetype slash = relative.lastIndexOf(u'/');
    if (isOpen() && slash > 0 && checkedParts(relative)) {
        // The files of a folder come one after another: its descriptor is kept for the next.
        const QString folderPath = relative.left(slash);
        if (folderPath != m_lookedInto) {
            m_lookedIntoFd = Descriptor(openPathBeneath(m_root.get(), nativeBytes(folderPath)));
            m_lookedInto = m_lookedIntoFd.isOpen() ? folderPath : QString();
            if (!m_lookedIntoFd.isOpen() && errno != ENOSYS)
                return std::nullopt; // missing, or a link on the way
        }
        struct stat status {};
        if (m_lookedIntoFd.isOpen())
            return ::fstatat(m_lookedIntoFd.get(), nativeBytes(relative.mid(slash + 1)).constData(),
                             &status, AT_SYMLINK_NOFOLLOW) == 0
                       ? std::optional(status)
                       : std::nullopt;
    }
    const Result<PlaceInFolder> where = place(relative, Folders::Existing);
    struct stat status {};
    if (!where ||
        ::fstatat(where->folder.get(), where->name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

Result<bool> OutputDirectory::remove(const QString& relative, const JudgedFile& judged) {
    m_lookedInto.clear(); // what changes below the folder is looked at afresh
    const Result<PlaceInFolder> where = place(relative, Folders::Existing);
    const auto cannot = [&](const QString& cause) {
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot remove " + joinPath(m_path, relative) + u": " + cause);
    };
    if (!where)
        return cannot(where.error().description);
    if (m_access != Access::Write)
        return cannot(systemText(EROFS));
    switch (const int error = removeJudged(where->folder.get(), where->name, judged)) {
    case 0:
        break;
    case ENOENT:
    case ESTALE:
        return false;
    case EEXIST:
        return cannot(u"it changed as it was being removed, and another file took its name "
                      u"meanwhile; it is kept in its folder under a name beginning \"" +
                      QString::fromLatin1(kKeptPrefix) + u"\"");
    default:
        return cannot(systemText(error));
    }
    const QStringList parts = relative.split(u'/');
    noteChanged(parts, parts.size() - 1);
    return true;
}

Result<QString> OutputDirectory::setAside(const QString& relative) {
    m_lookedInto.clear();
    const Result<PlaceInFolder> where = place(relative, Folders::Existing);
    if (!where)
        return std::unexpected(where.error());
    if (m_access != Access::Write)
        return fail(FailureNumber::PathFileAccess, systemText(EROFS));
    const std::optional<QByteArray> aside =
        renameToPrivate(where->folder.get(), where->name, QByteArray(kKeptPrefix));
    if (!aside)
        return fail(FailureNumber::PathFileAccess, systemText(errno));
    const QStringList parts = relative.split(u'/');
    noteChanged(parts, parts.size() - 1);
    const qsizetype slash = relative.lastIndexOf(u'/');
    return (slash < 0 ? QString() : relative.left(slash + 1)) + fromNativeBytes(*aside);
}

void OutputDirectory::removeEmptyFolders(const QString& relative) {
    m_lookedInto.clear(); // what changes below the folder is looked at afresh
    const Result<QStringList> parts = checkedParts(relative);
    if (!parts || m_access != Access::Write)
        return;
    for (qsizetype folder = parts->size() - 1; folder > 0; --folder) {
        const Result<Descriptor> parent = openFolder(*parts, folder - 1, Folders::Existing);
        if (!parent || ::unlinkat(parent->get(), nativeBytes(parts->at(folder - 1)).constData(),
                                  AT_REMOVEDIR) != 0)
            return;
        noteChanged(*parts, folder - 1);
    }
}

void OutputDirectory::noteChanged(const QStringList& parts, qsizetype folderParts) {
    m_changed.insert(parts.first(folderParts).join(u'/'));
}

std::vector<Failure> OutputDirectory::syncRemovals() {
    std::vector<Failure> failures;
    const auto failed = [&](const QString& folder, int error) {
        failures.push_back({FailureNumber::PathFileAccess,
                            {},
                            u"Cannot make sure that the removals in " + folder +
                                u" reached their device: " + systemText(error)});
    };
    if (!m_changed.empty() && !m_policy.syncEachChange && ::syncfs(m_root.get()) != 0)
        failed(m_path, errno);
    for (const QString& changed : m_policy.syncEachChange ? m_changed : std::set<QString>()) {
        const QStringList parts = changed.isEmpty() ? QStringList() : changed.split(u'/');
        const Result<Descriptor> folder = openFolder(parts, parts.size(), Folders::Existing);
        if (folder && ::fsync(folder->get()) != 0 && !cannotSync(errno))
            failed(joinPath(m_path, changed), errno);
    }
    m_changed.clear();
    return failures;
}

Result<QString> OutputDirectory::recordPath(const QString& name) const {
    const auto cannot = [&](const QString& cause) {
        return fail(FailureNumber::PathFileAccess, joinPath(m_path, name) + cause);
    };
    if (!isOpen())
        return cannot(u": " + systemText(ENOENT));
    const QByteArray bytes = nativeBytes(name);
    std::array<char, PATH_MAX> target{};
    const ssize_t link =
        ::readlinkat(m_root.get(), bytes.constData(), target.data(), target.size() - 1);
    if (link >= 0)
        return cannot(u" is a link to " + fromNativeBytes(QByteArrayView(target.data(), link)) +
                      u", and a record is never opened through a link");
    // The folder's own path, links resolved, as the system knows the open folder now.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_root.get());
    const ssize_t length = ::readlink(self.constData(), target.data(), target.size() - 1);
    QByteArray folder = length > 0 ? QByteArray(target.data(), length) : QByteArray();
    if (folder.isEmpty() && ::realpath(nativeBytes(m_path).constData(), target.data()))
        folder = QByteArray(target.data()); // no /proc: the path as named, links resolved
    struct stat there {};
    struct stat open {};
    if (folder.isEmpty() || ::stat(folder.constData(), &there) != 0 ||
        ::fstat(m_root.get(), &open) != 0 || there.st_dev != open.st_dev ||
        there.st_ino != open.st_ino)
        return cannot(QStringLiteral(": the output folder was moved while it was open"));
    const QByteArray path = folder + (folder.endsWith('/') ? "" : "/") + bytes;
    return fromNativeBytes(path);
}

bool OutputDirectory::renameAside(const QString& name, const QString& aside) const {
    return isOpen() && ::renameat(m_root.get(), nativeBytes(name).constData(), m_root.get(),
                                  nativeBytes(aside).constData()) == 0;
}

} // namespace varomel
