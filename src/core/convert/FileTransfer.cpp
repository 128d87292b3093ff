#include "convert/FileTransfer.h"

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

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// A pipe would block the window forever and a device like /dev/zero never ends.
bool isSpecialFile(const QString& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(nativePath(path), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

// Opens the source, with a cause a person understands when it cannot be read.
Result<> openSource(QFile& source, const QString& to) {
    const QFileInfo info(source.fileName());
    if (info.isDir())
        return std::unexpected(
            copyFailure(source.fileName(), to, QStringLiteral("it is a folder, not a file")));
    if (isSpecialFile(source.fileName()))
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
    if (QFileInfo(to).isDir())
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
