#include "convert/FileTransfer.h"

#include "base/PathHelpers.h"
#include "platform/files/Descriptor.h"
#include "platform/files/FileClone.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <QRandomGenerator>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace varomel {

namespace {

constexpr size_t kChunkSize = 1 << 20;

// The folder part and the name part of a path.
QString folderOf(const QString& path) {
    const qsizetype last = path.lastIndexOf(kSeparator);
    return last < 0 ? QStringLiteral(".") : last == 0 ? QString(kSeparator) : path.left(last);
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT;
}

Failure copyFailure(const QString& from, const QString& to, const QString& cause, int error = 0) {
    return Failure{isDiskFull(error) ? FailureNumber::DiskFull : FailureNumber::PathFileAccess,
                   {},
                   u"Cannot copy " + from + u" to " + to + u": " + cause};
}

Failure readFailure(const QString& from, const QString& cause) {
    return Failure{FailureNumber::PathFileAccess, {}, u"Cannot read " + from + u": " + cause};
}

// Opens the source, with a cause a person understands when it cannot be read. A pipe would
// block the window forever and a device like /dev/zero never ends.
Result<Descriptor> openSource(const QString& from) {
    const FileProbe probe = probeFile(from);
    if (probe.kind == FileKind::Missing &&
        (!probe.error || probe.error == std::errc::no_such_file_or_directory))
        return std::unexpected(readFailure(from, QStringLiteral("the file does not exist")));
    if (probe.kind == FileKind::Folder)
        return std::unexpected(readFailure(from, QStringLiteral("it is a folder, not a file")));
    if (probe.kind == FileKind::Special)
        return std::unexpected(
            readFailure(from, QStringLiteral("it is a pipe, socket or device, not a file")));
    const int fd = ::open(nativeBytes(from).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(readFailure(from, systemText(errno)));
    return Result<Descriptor>(std::in_place, fd);
}

// Writes the whole chunk: a write may stop short (a disk that is nearly full), and only the
// next attempt fails with the reason. The system's error, or 0.
int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t step = ::write(fd, data, size);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return step < 0 ? errno : EIO;
        data += step;
        size -= size_t(step);
    }
    return 0;
}

// Copies what is left of the source into the target: inside the kernel where it can, else
// through a buffer.
Result<> pump(int source, int target, const QString& from, const QString& to) {
    if (const std::optional<int> error = copyInsideKernel(source, target)) {
        if (*error == 0)
            return {};
        return std::unexpected(copyFailure(from, to, systemText(*error), *error));
    }
    // Left uninitialised: clearing a megabyte for every small file costs more than copying it.
    const std::unique_ptr<char[]> chunk(new char[kChunkSize]);
    for (;;) {
        const ssize_t got = ::read(source, chunk.get(), kChunkSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(readFailure(from, systemText(errno)));
        if (got == 0)
            return {};
        if (const int error = writeAll(target, chunk.get(), size_t(got)); error != 0)
            return std::unexpected(copyFailure(from, to, systemText(error), error));
    }
}

// A file that nobody may write stays as it is, even for a user whom permissions do not stop.
bool isReadOnlyFile(const PlaceInFolder& to) {
    struct stat info {};
    if (::fstatat(to.folder.get(), to.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return false;
    return (info.st_mode & 0222) == 0 ||
           ::faccessat(to.folder.get(), to.name.constData(), W_OK, AT_SYMLINK_NOFOLLOW) != 0;
}

bool isFolder(const PlaceInFolder& to) {
    struct stat info {};
    return ::fstatat(to.folder.get(), to.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
}

// Characters that FAT and exFAT refuse in names, whatever the system in front of them says
// (it may say "No such file or directory" of a folder that is there).
std::optional<QChar> refusedCharacterIn(const QString& name) {
    for (const QChar c : name)
        if (c.unicode() < 0x20 || QStringView(u"\"*:<>?\\|").contains(c))
            return c;
    return std::nullopt;
}

QString renameCause(const QString& to, int error) {
    const bool mayBeTheName =
        error == ENOENT || error == EINVAL || error == EPERM || error == EILSEQ || error == EACCES;
    if (const auto refused = refusedCharacterIn(fileNameOf(to)); refused && mayBeTheName)
        return u"the name holds \"" + *refused +
               u"\", a character that the output folder's file system does not allow";
    return systemText(error);
}

// The permissions a newly made file gets from this user's file-creation mask.
mode_t ordinaryFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A free name made from the pattern (its "XXXXXX" replaced by random letters).
QByteArray randomName(const QString& pattern) {
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = nativeBytes(pattern);
    for (qsizetype i = qMax<qsizetype>(0, name.size() - 6); i < name.size(); ++i)
        name[i] = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return name;
}

// A temporary file in the target's folder, with a short name: the target's name may already
// be as long as the file system allows.
Result<QByteArray> makeTemporary(Descriptor& fd, const QString& from, const PlaceInFolder& to,
                                 const QString& pattern) {
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        QByteArray name = randomName(pattern);
        fd = Descriptor(::openat(to.folder.get(), name.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.isOpen()) {
            ::fchmod(fd.get(), ordinaryFileMode());
            return name;
        }
        error = errno;
    }
    return std::unexpected(copyFailure(from, to.path, systemText(error), error));
}

// Makes sure the delivered file reached the device unless the caller syncs later; its size and
// time as the file system keeps them go into `pending`. 0 or the system's error.
int settle(int fd, FileSync sync, PendingDelivery& pending) {
    int error = sync == FileSync::Later || ::fsync(fd) == 0 ? 0 : errno;
    if (error == EINVAL || error == EROFS) // a file system that cannot sync has nothing to do
        error = 0;
    struct stat info {};
    if (error == 0 && ::fstat(fd, &info) == 0) {
        pending.device = info.st_dev;
        pending.inode = info.st_ino;
        pending.size = info.st_size;
        pending.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    return error;
}

// Fills the temporary file and settles it.
Result<> fillTemporary(Descriptor& target, int source, const QString& from, const QString& to,
                       FileSync sync, PendingDelivery& pending) {
    if (Result<> copied = pump(source, target.get(), from, to); !copied)
        return copied;
    int error = settle(target.get(), sync, pending);
    if (const int closed = target.close(); error == 0)
        error = closed;
    if (error != 0)
        return std::unexpected(copyFailure(from, to, systemText(error), error));
    return {};
}

// A rename that the file system does not take with these flags (FUSE and older file systems).
bool flagsRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Renames without replacing: in one step where the file system can; otherwise (FUSE file
// systems often cannot) the name is taken by an exclusive create, and the complete file
// renamed over that empty file of its own. 0, or the system's error (EEXIST: the name is
// taken).
int renameWithoutReplacing(int folder, const QByteArray& from, const QByteArray& to) {
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!flagsRefused(errno))
        return errno;
    const int placeholder = ::openat(folder, to.constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0)
        return errno;
    ::close(placeholder);
    if (::renameat(folder, from.constData(), folder, to.constData()) == 0)
        return 0;
    const int error = errno;
    ::unlinkat(folder, to.constData(), 0);
    return error;
}

// Where the file system cannot swap two names: the name looked at once, right before the
// rename.
int replaceAfterALook(int folder, const QByteArray& copy, const QByteArray& name,
                      const JudgedFile& judged) {
    struct stat there {};
    if (const int error = lookNow(folder, name.constData(), there); error != 0)
        return error == ENOENT ? renameWithoutReplacing(folder, copy, name) : error;
    if (!judged.isIn(there))
        return EEXIST;
    return ::renameat(folder, copy.constData(), folder, name.constData()) == 0 ? 0 : errno;
}

// The complete copy takes the place of the file judged (see completeDelivery). 0, EEXIST
// when another file is at the name (it stays there), or the system's error.
int replaceJudged(const PendingDelivery& pending, const JudgedFile& judged) {
    const int folder = pending.folder.get();
    const char* copy = pending.temporary.constData();
    const char* name = pending.name.constData();
    if (::renameat2(folder, copy, folder, name, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) // the file judged is gone: the name is free
            return renameWithoutReplacing(folder, pending.temporary, pending.name);
        return flagsRefused(errno)
                   ? replaceAfterALook(folder, pending.temporary, pending.name, judged)
                   : errno;
    }
    struct stat out {};
    if (lookNow(folder, copy, out) == 0 && judged.isIn(out)) {
        ::unlinkat(folder, copy, 0); // else left as a part file, which the next run removes
        return 0;
    }
    if (::renameat2(folder, copy, folder, name, RENAME_EXCHANGE) != 0 &&
        ::renameat(folder, copy, folder, name) != 0)
        return errno;
    return EEXIST;
}

// Whether moving `from` (open as `source`) into the folder gives the very file a copy would.
bool movable(int source, const QString& from, int folder) {
    struct stat file {};
    struct stat name {};
    struct stat target {};
    if (::fstat(source, &file) != 0 || ::lstat(nativeBytes(from).constData(), &name) != 0 ||
        name.st_ino != file.st_ino || name.st_dev != file.st_dev || !S_ISREG(name.st_mode) ||
        name.st_nlink != 1 || name.st_uid != ::geteuid() || name.st_gid != ::getegid())
        return false;
    if (::fstat(folder, &target) != 0 || target.st_dev != name.st_dev ||
        (target.st_mode & S_ISGID) != 0)
        return false;
    return ::fgetxattr(folder, "system.posix_acl_default", nullptr, 0) < 0 &&
           (errno == ENODATA || errno == ENOTSUP);
}

// Moves `from` to a free temporary name in the target's folder; nothing when it cannot be
// moved there.
std::optional<QByteArray> moveToTemporary(const QString& from, const PlaceInFolder& to,
                                          const QString& pattern) {
    const QByteArray source = nativeBytes(from);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = randomName(pattern);
        if (::renameat2(AT_FDCWD, source.constData(), to.folder.get(), name.constData(),
                        RENAME_NOREPLACE) == 0)
            return name;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Settles a file moved into place as a copy would be, with this user's ordinary permissions.
Result<> settleMoved(int moved, const QString& from, const QString& to, FileSync sync,
                     PendingDelivery& pending) {
    ::fchmod(moved, ordinaryFileMode());
    if (const int error = settle(moved, sync, pending); error != 0)
        return std::unexpected(copyFailure(from, to, systemText(error), error));
    return {};
}

// The target's folder as a plain path names it, links and all: the window's output folder.
Result<PlaceInFolder> placeOfPath(const QString& from, const QString& to) {
    Descriptor folder(
        ::open(nativeBytes(folderOf(to)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) {
        const int error = errno;
        return std::unexpected(copyFailure(from, to, renameCause(to, error), error));
    }
    return PlaceInFolder{std::move(folder), nativeBytes(fileNameOf(to)), to};
}

} // namespace

Result<> copyFile(const QString& from, const QString& to) {
    Result<Descriptor> source = openSource(from);
    if (!source)
        return std::unexpected(source.error());
    Descriptor target(
        ::open(nativeBytes(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!target.isOpen()) {
        const int error = errno;
        return std::unexpected(copyFailure(from, to, systemText(error), error));
    }
    if (Result<> copied = pump(source->get(), target.get(), from, to); !copied)
        return copied;
    if (const int error = target.close(); error != 0)
        return std::unexpected(copyFailure(from, to, systemText(error), error));
    return {};
}

Result<PendingDelivery> prepareDelivery(const QString& from, PlaceInFolder to,
                                        const QString& temporaryPattern, FileSync sync,
                                        Source keepOrMove) {
    Result<Descriptor> source = openSource(from);
    if (!source)
        return std::unexpected(source.error());
    if (isFolder(to))
        return std::unexpected(
            copyFailure(from, to.path, QStringLiteral("a folder of that name is in the way")));
    if (isReadOnlyFile(to))
        return std::unexpected(copyFailure(from, to.path, to.path + u" is read-only"));
    PendingDelivery pending;
    pending.sync = sync;
    Result<> ready;
    std::optional<QByteArray> moved;
    if (keepOrMove == Source::MayMove && movable(source->get(), from, to.folder.get()))
        moved = moveToTemporary(from, to, temporaryPattern);
    if (moved) {
        pending.temporary = std::move(*moved);
        ready = settleMoved(source->get(), from, to.path, sync, pending);
    } else {
        Descriptor target;
        Result<QByteArray> temporary = makeTemporary(target, from, to, temporaryPattern);
        if (!temporary)
            return std::unexpected(temporary.error());
        pending.temporary = std::move(*temporary);
        ready = fillTemporary(target, source->get(), from, to.path, sync, pending);
    }
    pending.folder = std::move(to.folder);
    pending.name = std::move(to.name);
    pending.path = std::move(to.path);
    if (!ready) {
        abandonDelivery(pending);
        return std::unexpected(ready.error());
    }
    return pending;
}

Result<bool> completeDelivery(const PendingDelivery& pending, const QString& from, Arrival arrival,
                              const JudgedFile& judged) {
    const int folder = pending.folder.get();
    int error = 0;
    switch (arrival) {
    case Arrival::Replace:
        error =
            ::renameat(folder, pending.temporary.constData(), folder, pending.name.constData()) == 0
                ? 0
                : errno;
        break;
    case Arrival::KeepExisting:
        error = renameWithoutReplacing(folder, pending.temporary, pending.name);
        break;
    case Arrival::ReplaceJudged:
        error = replaceJudged(pending, judged);
        break;
    }
    if (error != 0) {
        abandonDelivery(pending);
        if (error == EEXIST && arrival != Arrival::Replace)
            return false;
        return std::unexpected(
            copyFailure(from, pending.path, renameCause(pending.path, error), error));
    }
    // The rename is the folder's change: it reaches the device with the folder's sync.
    if (pending.sync == FileSync::Now && ::fsync(folder) != 0 && errno != EINVAL &&
        errno != EROFS) {
        error = errno;
        return std::unexpected(copyFailure(from, pending.path, systemText(error), error));
    }
    return true;
}

void abandonDelivery(const PendingDelivery& pending) {
    struct stat there {};
    if (pending.inode != 0 && (::fstatat(pending.folder.get(), pending.temporary.constData(),
                                         &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                               there.st_ino != pending.inode || there.st_dev != pending.device))
        return;
    ::unlinkat(pending.folder.get(), pending.temporary.constData(), 0);
}

Result<> deliverFile(const QString& from, const QString& to, FileSync sync, Source source) {
    Result<PlaceInFolder> place = placeOfPath(from, to);
    if (!place)
        return std::unexpected(place.error());
    const Result<PendingDelivery> pending =
        prepareDelivery(from, std::move(*place), QStringLiteral(".vesk-XXXXXX"), sync, source);
    if (!pending)
        return std::unexpected(pending.error());
    const Result<bool> placed = completeDelivery(*pending, from, Arrival::Replace);
    if (!placed)
        return std::unexpected(placed.error());
    return {};
}

bool isSameFile(const QString& first, const QString& second) {
    std::error_code error;
    return std::filesystem::equivalent(nativePath(first), nativePath(second), error) && !error;
}

} // namespace varomel
