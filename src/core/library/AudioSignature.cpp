#include "library/AudioSignature.h"

#include "container/source.h"
#include "platform/files/NativePath.h"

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

std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// By the signatures the converter's container reader knows: any RIFF/WAVE counts, for the
// converter to say what it holds.
bool beginsAudio(int descriptor) {
    using container::Signature;
    const QByteArray head = bytesAt(descriptor, 0, 12);
    switch (container::signatureOf(viewOf(head))) {
    case Signature::Ogg:
    case Signature::Flac:
    case Signature::RiffWave:
        return true;
    case Signature::Id3v2: {
        const auto afterTag = static_cast<qint64>(container::id3v2Size(viewOf(head)));
        return container::signatureOf(viewOf(bytesAt(descriptor, afterTag, 4))) == Signature::Flac;
    }
    case Signature::None:
        break;
    }
    return false;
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
