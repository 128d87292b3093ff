#include "convert/FileTransfer.h"

#include "platform/FileKind.h"

#include <filesystem>
#include <QFile>
#include <QSaveFile>
#include <system_error>

namespace varomel {

namespace {

constexpr qint64 kChunkSize = 1 << 20;

Failure copyFailure(const QString& from, const QString& to, const QString& cause) {
    return Failure{
        FailureNumber::PathFileAccess, {}, u"Cannot copy " + from + u" to " + to + u": " + cause};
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
    if (!source.open(QIODevice::ReadOnly))
        return std::unexpected(copyFailure(source.fileName(), to, source.errorString()));
    return {};
}

// Copies what is left of the source into the target device.
Result<> pump(QFile& source, QIODevice& target, const QString& to) {
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunkSize);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return std::unexpected(copyFailure(source.fileName(), to, source.errorString()));
        if (target.write(chunk) != chunk.size())
            return std::unexpected(copyFailure(source.fileName(), to, target.errorString()));
    }
    return {};
}

} // namespace

Result<> copyFile(const QString& from, const QString& to) {
    QFile source(from);
    if (Result<> opened = openSource(source, to); !opened)
        return opened;
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(copyFailure(from, to, target.errorString()));
    if (Result<> copied = pump(source, target, to); !copied)
        return copied;
    if (!target.flush())
        return std::unexpected(copyFailure(from, to, target.errorString()));
    return {};
}

Result<> deliverFile(const QString& from, const QString& to) {
    QFile source(from);
    if (Result<> opened = openSource(source, to); !opened)
        return opened;
    if (fileKind(to) == FileKind::Folder)
        return std::unexpected(
            copyFailure(from, to, QStringLiteral("a folder of that name is in the way")));
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return std::unexpected(copyFailure(from, to, target.errorString()));
    if (Result<> copied = pump(source, target, to); !copied)
        return copied; // the temporary file goes with `target`
    if (!target.commit())
        return std::unexpected(copyFailure(from, to, target.errorString()));
    return {};
}

bool isSameFile(const QString& first, const QString& second) {
    std::error_code error;
    return std::filesystem::equivalent(nativePath(first), nativePath(second), error) && !error;
}

} // namespace varomel
