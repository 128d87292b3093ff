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
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr qsizetype kChunk = 1 << 18;
    const std::unique_ptr<char[]> chunk(new char[kChunk]);
    QCryptographicHash hash(QCryptographicHash::Blake2b_160);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.get(), kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk.get(), got));
    }
    ::close(fd);
    return hash.result();
}

} // namespace varomel
