#include "library/TrackInfo.h"

#include "library/OggCursor.h"
#include "platform/FileKind.h"
#include "platform/NativePath.h"

#include <fcntl.h>
#include <QtEndian>
#include <unistd.h>

namespace varomel {

namespace {

// A comment value longer than this names no file: a name part holds 255 bytes at most.
constexpr qint64 kLongestKeptValue = 1024;
// The start of an entry that holds its name; longer names are none of the fields asked for.
constexpr qint64 kLongestName = 32;
constexpr quint32 kEntryLimit = 100'000;
constexpr qint64 kLongestIdHeader = 4096;

const QStringList& fieldsKept() {
    static const QStringList fields{QStringLiteral("ARTIST"),       QStringLiteral("ALBUMARTIST"),
                                    QStringLiteral("ALBUM ARTIST"), QStringLiteral("ALBUM"),
                                    QStringLiteral("TITLE"),        QStringLiteral("TRACKNUMBER"),
                                    QStringLiteral("DISCNUMBER"),   QStringLiteral("DATE"),
                                    QStringLiteral("YEAR"),         QStringLiteral("GENRE")};
    return fields;
}

std::optional<quint32> readLe32(ByteSource& source) {
    const std::optional<QByteArray> bytes = source.read(4);
    if (!bytes)
        return std::nullopt;
    return qFromLittleEndian<quint32>(bytes->constData());
}

// One "NAME=value" entry of `size` bytes: kept when its name is one asked for.
bool readEntry(ByteSource& source, quint32 size, TrackTags& tags) {
    const qint64 head = qMin<qint64>(size, kLongestName + 1);
    const std::optional<QByteArray> start = source.read(head);
    if (!start)
        return false;
    const qsizetype equals = start->indexOf('=');
    const QString name =
        equals < 0 ? QString() : QString::fromLatin1(start->left(equals)).toUpper();
    if (equals < 0 || !fieldsKept().contains(name) || size > kLongestKeptValue)
        return source.skip(size - head);
    const std::optional<QByteArray> rest = source.read(size - head);
    if (!rest)
        return false;
    tags[name] << QString::fromUtf8(start->mid(equals + 1) + *rest);
    return true;
}

// A Vorbis comment block: the vendor, the number of entries, then each entry.
TrackTags readComments(ByteSource& source) {
    TrackTags tags;
    const std::optional<quint32> vendor = readLe32(source);
    if (!vendor || !source.skip(*vendor))
        return tags;
    const std::optional<quint32> count = readLe32(source);
    for (quint32 i = 0; count && i < qMin(*count, kEntryLimit); ++i) {
        const std::optional<quint32> size = readLe32(source);
        if (!size || !readEntry(source, *size, tags))
            break;
    }
    return tags;
}

// How an Ogg codec counts its positions, and where its comments begin.
struct OggCodec {
    double rate = 0;     // positions per second
    qint64 preSkip = 0;  // positions before the first sample
    qint64 commentMagic; // bytes before the comment block in the second packet
};

quint32 bigEndian24(const QByteArray& bytes, qsizetype at) {
    return (quint32(quint8(bytes[at])) << 16) | (quint32(quint8(bytes[at + 1])) << 8) |
           quint8(bytes[at + 2]);
}

std::optional<OggCodec> oggCodecOf(const QByteArray& id) {
    const auto le32 = [&id](qsizetype at) {
        return qFromLittleEndian<quint32>(id.constData() + at);
    };
    if (id.startsWith("\x01vorbis") && id.size() >= 16)
        return OggCodec{double(le32(12)), 0, 7};
    if (id.startsWith("OpusHead") && id.size() >= 19)
        return OggCodec{48000, qFromLittleEndian<quint16>(id.constData() + 10), 8};
    if (id.startsWith("Speex   ") && id.size() >= 40)
        return OggCodec{double(le32(36)), 0, 0};
    if (id.startsWith("\x7f"
                      "FLAC") &&
        id.size() >= 30)
        return OggCodec{double(bigEndian24(id, 27) >> 4), 0, 4};
    return std::nullopt;
}

void readOgg(QFile& file, bool withTags, TrackInfo& info) {
    for (const OggStreamStart& start : oggStreamStarts(file)) {
        const std::optional<OggCodec> codec = oggCodecOf(start.firstPacket);
        if (!codec)
            continue;
        if (const std::optional<qint64> end = lastGranule(file, start.serial);
            end && codec->rate > 0 && *end >= codec->preSkip)
            info.seconds = double(*end - codec->preSkip) / codec->rate;
        if (withTags && file.seek(0)) {
            OggPacketCursor cursor(file, start.serial);
            if (cursor.firstPacket(kLongestIdHeader) && cursor.nextPacket() &&
                cursor.skip(codec->commentMagic))
                info.tags = readComments(cursor);
        }
        return;
    }
}

// A region of a file, read in place.
class FileRegion final : public ByteSource {
public:
    FileRegion(QFile& file, qint64 size) : m_file(file), m_left(size) {}
    std::optional<QByteArray> read(qint64 size) override {
        if (size > m_left)
            return std::nullopt;
        QByteArray bytes = m_file.read(size);
        m_left -= size;
        return bytes.size() == size ? std::optional(bytes) : std::nullopt;
    }
    bool skip(qint64 size) override {
        if (size > m_left)
            return false;
        m_left -= size;
        return m_file.skip(size) == size;
    }

private:
    QFile& m_file;
    qint64 m_left;
};

// "fLaC", then metadata blocks, STREAMINFO first: rate and length, then the comments.
void readNativeFlac(QFile& file, bool withTags, TrackInfo& info) {
    constexpr int kBlockLimit = 1000;
    for (int block = 0; block < kBlockLimit; ++block) {
        const QByteArray header = file.read(4);
        if (header.size() != 4)
            return;
        const int type = quint8(header[0]) & 0x7f;
        const quint32 size = bigEndian24(header, 1);
        if (type == 0 && size >= 18) {
            const QByteArray stream = file.read(size);
            if (stream.size() != size)
                return;
            const quint64 bits = qFromBigEndian<quint64>(stream.constData() + 10);
            const double rate = double(bits >> 44);
            const quint64 samples = bits & 0xFFFFFFFFFull;
            if (rate > 0 && samples > 0)
                info.seconds = double(samples) / rate;
        } else if (type == 4 && withTags) {
            FileRegion region(file, size);
            info.tags = readComments(region);
            return;
        } else if (file.skip(size) != size) {
            return;
        }
        if ((quint8(header[0]) & 0x80) || (!withTags && info.seconds))
            return;
    }
}

} // namespace

TrackInfo readTrackInfo(const QString& path, bool withTags) {
    TrackInfo info;
    if (fileKind(path) != FileKind::RegularFile)
        return info;
    // By the name's own bytes, which QFile would not keep.
    const int descriptor = ::open(nativeBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    QFile file;
    if (descriptor < 0 ||
        !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            ::close(descriptor);
        return info;
    }
    const QByteArray magic = file.peek(4);
    if (magic == "OggS")
        readOgg(file, withTags, info);
    else if (magic == "fLaC" && file.skip(4) == 4)
        readNativeFlac(file, withTags, info);
    return info;
}

} // namespace varomel
