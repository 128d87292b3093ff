#include "convert/FileTransfer.h"

#include "platform/FileKind.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <system_error>

namespace varomel {

namespace {

constexpr qint64 kChunkSize = 1 << 20;

Failure copyFailure(const QString& from, const QString& to, const QString& cause) {
    return Failure{
        FailureNumber::PathFileAccess, {}, u"Cannot copy " + from + u" to " + to + u": " + cause};
}

// The system's own words for why a file operation failed. Qt has none for some failures (a
// write that stops short on a full disk, for one); the error number then still names it.
QString causeOf(const QFileDevice& device, int savedErrno) {
    const QString qtText = device.errorString();
    if (!qtText.isEmpty() && qtText != u"Unknown error")
        return qtText;
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QStringLiteral("the file could not be written");
}

// Opens the source, with a cause a person understands when it cannot be read. A pipe would
// block the window forever and a device like /dev/zero never ends.
Result<> openSource(QFile& source, const QString& to) {
    const FileKind kind = fileKind(source.fileName());
    if (kind == FileKind::Folder)
        return std::unexpected(
            copyFailure(source.fileName(), to, QStringLiteral("it is a folder, not a file")));
    if (kind == FileKind::Special)
        return std::unexpected(copyFailure(
            source.fileName(), to, QStringLiteral("it is a pipe, socket or device, not a file")));
    errno = 0;
    if (!source.open(QIODevice::ReadOnly))
        return std::unexpected(copyFailure(source.fileName(), to, causeOf(source, errno)));
    return {};
}

// Writes the whole chunk: a write may stop short (a disk that is nearly full), and only the
// next attempt fails with the reason.
Result<> writeAll(QFileDevice& target, const QByteArray& chunk, const QString& from) {
    qint64 written = 0;
    while (written < chunk.size()) {
        errno = 0;
        const qint64 step = target.write(chunk.constData() + written, chunk.size() - written);
        if (step <= 0)
            return std::unexpected(copyFailure(from, target.fileName(), causeOf(target, errno)));
        written += step;
    }
    return {};
}

// Copies what is left of the source into the target device.
Result<> pump(QFile& source, QFileDevice& target) {
    while (!source.atEnd()) {
        errno = 0;
        const QByteArray chunk = source.read(kChunkSize);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return std::unexpected(
                copyFailure(source.fileName(), target.fileName(), causeOf(source, errno)));
        if (Result<> written = writeAll(target, chunk, source.fileName()); !written)
            return written;
    }
    return {};
}

// A file that nobody may write stays as it is, even for a user whom permissions do not stop.
bool isReadOnlyFile(const QString& path) {
    const QFileInfo info(path);
    // WriteUser is left out: for root it is set whatever the mode says.
    constexpr QFileDevice::Permissions kAnyWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return info.isFile() && (!info.isWritable() || !(info.permissions() & kAnyWrite));
}

} // namespace

Result<> copyFile(const QString& from, const QString& to) {
    QFile source(from);
    if (Result<> opened = openSource(source, to); !opened)
        return opened;
    QFile target(to);
    errno = 0;
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(copyFailure(from, to, causeOf(target, errno)));
    if (Result<> copied = pump(source, target); !copied)
        return copied;
    errno = 0;
    if (!target.flush())
        return std::unexpected(copyFailure(from, to, causeOf(target, errno)));
    return {};
}

Result<> deliverFile(const QString& from, const QString& to) {
    QFile source(from);
    if (Result<> opened = openSource(source, to); !opened)
        return opened;
    if (fileKind(to) == FileKind::Folder)
        return std::unexpected(
            copyFailure(from, to, QStringLiteral("a folder of that name is in the way")));
    if (isReadOnlyFile(to))
        return std::unexpected(copyFailure(from, to, to + u" is read-only"));
    QSaveFile target(to);
    errno = 0;
    if (!target.open(QIODevice::WriteOnly))
        return std::unexpected(copyFailure(from, to, causeOf(target, errno)));
    if (Result<> copied = pump(source, target); !copied)
        return copied; // the temporary file goes with `target`
    errno = 0;
    if (!target.commit())
        return std::unexpected(copyFailure(from, to, causeOf(target, errno)));
    return {};
}

bool isSameFile(const QString& first, const QString& second) {
    std::error_code error;
    return std::filesystem::equivalent(nativePath(first), nativePath(second), error) && !error;
}

} // namespace varomel
