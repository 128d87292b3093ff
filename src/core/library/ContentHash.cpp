/*
 * Hashes a file's whole content with BLAKE2b-160, reading it in 256 KiB chunks by offset. The path
 * overload opens and closes the file around the descriptor overload.
 */
#include "library/ContentHash.h"

#include "platform/files/NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <QCryptographicHash>
#include <unistd.h>

namespace varomel {

std::optional<QByteArray> contentHash(const QString& path) {
    const int fd = ::open(nativeBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> hash = contentHash(fd);
    ::close(fd);
    return hash;
}

std::optional<QByteArray> contentHash(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr qsizetype kChunk = 1 << 18;
    const std::unique_ptr<char[]> chunk(new char[kChunk]);
    QCryptographicHash hash(QCryptographicHash::Blake2b_160);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, chunk.get(), kChunk, offset);
        // An interrupted read retries at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        // A zero-byte read is end of file, so an empty file yields the hash of no data rather than
        // none.
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk.get(), got));
        offset += got;
    }
    return hash.result();
}

} // namespace varomel
