/*
 * Hashes, with BLAKE2b-160, the pieces of audio data a container reader hands back one by one from
 * the opened file.
 */
#include "library/AudioFingerprint.h"

#include "container/audiodata.h"
#include "platform/files/NativePath.h"

#include <fstream>
#include <QCryptographicHash>

namespace varomel {

std::optional<QByteArray> audioFingerprint(const QString& path) {
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Blake2b_160);
    const auto read = container::readAudioData(in, [&hash](std::string_view piece) {
        hash.addData(QByteArrayView(piece.data(), qsizetype(piece.size())));
    });
    // A read failure discards the partial hash rather than returning it.
    if (!read)
        return std::nullopt;
    return hash.result();
}

} // namespace varomel
