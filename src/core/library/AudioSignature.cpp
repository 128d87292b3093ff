#include "library/AudioSignature.h"

#include "platform/NativePath.h"

#include <array>
#include <fcntl.h>
#include <QByteArray>
#include <unistd.h>

namespace varomel {

namespace {

bool hasAudioExtension(const QString& path) {
    static const std::array<QStringView, 8> kExtensions{u".ogg",  u".oga", u".ogv",  u".ogx",
                                                        u".opus", u".spx", u".flac", u".wav"};
    for (QStringView extension : kExtensions)
        if (path.endsWith(extension, Qt::CaseInsensitive))
            return true;
    return false;
}

// Up to `size` bytes from `offset`; fewer at the end of the file.
QByteArray bytesAt(int descriptor, qint64 offset, qsizetype size) {
    QByteArray bytes(size, '\0');
    const ssize_t got = ::pread(descriptor, bytes.data(), size_t(size), off_t(offset));
    bytes.resize(got > 0 ? qsizetype(got) : 0);
    return bytes;
}

// The bytes an ID3v2 tag takes: its header, its body (a size of 7 bits a byte) and a footer.
qint64 id3v2Size(const QByteArray& head) {
    qint64 size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (quint8(head[i]) & 0x7F);
    return 10 + size + ((quint8(head[5]) & 0x10) ? 10 : 0);
}

bool beginsAudio(int descriptor) {
    const QByteArray head = bytesAt(descriptor, 0, 12);
    if (head.startsWith("OggS") || head.startsWith("fLaC"))
        return true;
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return true;
    return head.size() >= 10 && head.startsWith("ID3") &&
           bytesAt(descriptor, id3v2Size(head), 4) == "fLaC";
}

} // namespace

bool isPlainlyNotAudio(const QString& path) {
    if (hasAudioExtension(path))
        return false;
    // Without blocking: a pipe among the files opens at once, and reads as nothing.
    const int descriptor =
        ::open(nativeBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return false;
    const bool audio = beginsAudio(descriptor);
    ::close(descriptor);
    return !audio;
}

} // namespace varomel
