/*
 * Copies a regular file into a target that is created or emptied, trying a shared-block clone
 * first, then copy_file_range, then sendfile, and last a read and write loop through a 64 KiB
 * buffer. The kernel ways use the descriptors' own offsets, so the next way resumes from where the
 * last one left off. cloneFile checks the source's kind by path, opens it without blocking and
 * checks the opened descriptor again before it creates the target. The close result of the target
 * counts as a copy error. createEmptyFile and linkEmptyFile make empty files, the latter as a
 * second name of one kept empty file.
 */
#include "platform/files/FileClone.h"

#include "platform/files/Descriptor.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#endif

namespace varomel {

namespace {

QString causeOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every copy failure is a PathFileAccess failure that names both paths, for example "Cannot copy a
// to b: No space left on device".
Failure copyFailure(const QString& from, const QString& to, const QString& cause) {
    return {
        FailureNumber::PathFileAccess, {}, u"Cannot copy " + from + u" to " + to + u": " + cause};
}

// Runs one copying step (it returns the bytes moved, 0 at the end, or -1) until the end of
// the source. 0 or the error number. Every way copies from and to the files' own offsets,
// so the next way can go on where one gave up.
template <class CopyStep> int copyUntilEnd(CopyStep step) {
    for (;;) {
        const ssize_t moved = step();
        if (moved == 0)
            return 0;
        // A positive count loops for the next chunk, and an interrupted call is simply repeated.
        // Any other failure returns errno as the failed call left it.
        if (moved < 0 && errno != EINTR)
            return errno;
    }
}

// 0 or the error number.
int writeAll(int out, const char* data, ssize_t size) {
    // A short write moves the data pointer on and asks again for the rest. A write that reports 0
    // bytes would loop forever, so it ends the loop with EIO.
    while (size > 0) {
        const ssize_t written = ::write(out, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        data += written;
        size -= written;
    }
    return 0;
}

int copyThroughBuffer(int in, int out) {
    // 1 << 16 is 65536 bytes on the stack, reused for every read.
    std::array<char, 1 << 16> buffer;
    int writeError = 0;
    // After a failed write the step reports 0, so copyUntilEnd stops as though the source had
    // ended. The write error then outranks the read result below.
    const int readError = copyUntilEnd([&]() -> ssize_t {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got > 0)
            writeError = writeAll(out, buffer.data(), got);
        return writeError == 0 ? got : 0;
    });
    return writeError != 0 ? writeError : readError;
}

#ifdef __linux__
// The errors by which the kernel says it cannot copy these two files that way.
bool cannotCopyThatWay(int error) {
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}
#endif

Failure readFailure(const QString& from, const QString& cause) {
    return {FailureNumber::PathFileAccess, {}, u"Cannot read " + from + u": " + cause};
}

// A pipe would block the run and a device like /dev/zero never ends.
std::optional<QString> notAFile(const QString& path) {
    const FileProbe probe = probeFile(path);
    if (probe.kind == FileKind::Missing &&
        (!probe.error || probe.error == std::errc::no_such_file_or_directory))
        return QStringLiteral("the file does not exist");
    switch (probe.kind) {
    case FileKind::Folder:
        return QStringLiteral("it is a folder, not a file");
    case FileKind::Special:
        return QStringLiteral("it is a pipe, socket or device, not a file");
    case FileKind::Missing:
    case FileKind::RegularFile:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<int> copyInsideKernel(int in, int out) {
#ifdef __linux__
    // 1 << 30 bytes is the most one call is asked to move. Larger files take several calls until
    // one returns 0.
    constexpr size_t kStep = 1 << 30;
    // The null offset pointers make copy_file_range read and write at both files' offsets and move
    // them on.
    int error =
        copyUntilEnd([&] { return ::copy_file_range(in, nullptr, out, nullptr, kStep, 0); });
    // Success and real errors both end the copy here. Only a refusal of this way moves on to
    // sendfile, from wherever the offsets now stand.
    if (!cannotCopyThatWay(error))
        return error;
    error = copyUntilEnd([&] { return ::sendfile(out, in, nullptr, kStep); });
    if (!cannotCopyThatWay(error))
        return error;
#endif
    // Nothing is returned when the platform has neither way or both refused, and the caller then
    // copies through a buffer.
    return std::nullopt;
}

int copyContents(int in, int out) {
#ifdef __linux__
    // When the file system cannot clone these files, the ioctl fails and the copy falls through to
    // the kernel and buffer ways.
    if (::ioctl(out, FICLONE, in) == 0)
        return 0;
#endif
    const std::optional<int> copied = copyInsideKernel(in, out);
    return copied ? *copied : copyThroughBuffer(in, out);
}

Result<> cloneFile(const QString& from, const QString& to) {
    // Folders, pipes, sockets and devices are refused by path before anything is opened.
    if (const std::optional<QString> cause = notAFile(from))
        return std::unexpected(readFailure(from, *cause));
    // O_NONBLOCK keeps the open from waiting if a pipe took the file's place after the check. The
    // fstat below then rejects it.
    Descriptor in(::open(nativeBytes(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.isOpen())
        return std::unexpected(readFailure(from, causeOf(errno)));
    struct stat status {};
    // This checks the file that was actually opened, not the path that was probed earlier.
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected(copyFailure(from, to, QStringLiteral("it is no longer a file")));
    Descriptor out(
        ::open(nativeBytes(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.isOpen())
        return std::unexpected(copyFailure(from, to, causeOf(errno)));
    int error = copyContents(in.get(), out.get());
    // The close always runs, but its result counts only when copying succeeded, because a close
    // can report a write that failed late.
    if (const int closing = out.close(); error == 0)
        error = closing;
    if (error != 0)
        return std::unexpected(copyFailure(from, to, causeOf(error)));
    return {};
}

Result<> createEmptyFile(const QString& path) {
    Descriptor file(
        ::open(nativeBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    // The error is the close result when the open worked, otherwise errno from the failed open.
    const int error = file.isOpen() ? file.close() : errno;
    if (error != 0)
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot create " + path + u": " + causeOf(error));
    return {};
}

Result<> linkEmptyFile(const QString& kept, const QString& path) {
    const QByteArray source = nativeBytes(kept);
    const QByteArray target = nativeBytes(path);
    // The kept file is made again when it has gone; anything else in its place is left alone.
    struct stat status {};
    // lstat does not follow a link in kept's place. Only a missing kept file is recreated and
    // looked at again. After any other lstat failure the zeroed status fails S_ISREG, which leads
    // to the fallback.
    if (::lstat(source.constData(), &status) != 0 && errno == ENOENT && createEmptyFile(kept))
        ::lstat(source.constData(), &status);
    // Only an empty regular file is linked. If link fails, for example because path already exists
    // or lies on another file system, a separate empty file is created instead.
    if (S_ISREG(status.st_mode) && status.st_size == 0 &&
        ::link(source.constData(), target.constData()) == 0)
        return {};
    return createEmptyFile(path);
}

} // namespace varomel
