#include "oggbytes.h"

#include "processes.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <taglib/oggfile.h>

namespace convtest {
namespace {

quint32 oggCrc(const QByteArray& page) {
    quint32 crc = 0;
    for (const char c : page) {
        crc ^= static_cast<quint32>(static_cast<unsigned char>(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Opens any Ogg file at the packet level, to put back a hand-made comment packet.
class RawOgg : public TagLib::Ogg::File {
public:
    explicit RawOgg(const QString& path) : TagLib::Ogg::File(QFile::encodeName(path).constData()) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
};

} // namespace

QByteArray singlePageOgg(const QByteArray& packet) {
    QByteArray page("OggS");
    page += '\0';                // version
    page += '\x06';              // first and last page of its stream
    page += QByteArray(8, '\0'); // granule position
    page += le32(0x5EED);        // serial number
    page += le32(0);             // page sequence number
    page += le32(0);             // checksum, filled in below
    QByteArray lacing(packet.size() / 255, '\xFF');
    lacing += static_cast<char>(packet.size() % 255);
    page += static_cast<char>(lacing.size());
    page += lacing + packet;
    const QByteArray crc = le32(oggCrc(page));
    page.replace(22, 4, crc);
    return page;
}

QByteArray pictureBlock(const PictureSpec& picture) {
    const QByteArray description = picture.description.toUtf8();
    return be32(picture.type) + be32(picture.mime.size()) + picture.mime +
           be32(description.size()) + description + be32(16) + be32(16) + be32(24) + be32(0) +
           be32(picture.data.size()) + picture.data;
}

QString pictureComment(const PictureSpec& picture) {
    return "METADATA_BLOCK_PICTURE=" + QString::fromLatin1(pictureBlock(picture).toBase64());
}

bool writeRawVorbisComments(const QString& ogg, const QList<QByteArray>& entries) {
    const QByteArray vendor = "Varomel tests";
    QByteArray packet = "\x03vorbis" + le32(vendor.size()) + vendor + le32(entries.size());
    for (const QByteArray& entry : entries)
        packet += le32(entry.size()) + entry;
    packet += '\x01'; // framing bit
    return replacePacket(ogg, 1, packet);
}

bool replacePacket(const QString& ogg, unsigned int index, const QByteArray& packet) {
    RawOgg file(ogg);
    if (!file.isOpen())
        return false;
    file.setPacket(index, TagLib::ByteVector(packet.constData(), packet.size()));
    return file.save();
}

QByteArray drawPng(const QString& folder, int size, const QString& colour) {
    const QString png = QDir(folder).filePath(colour + ".png");
    const QString geometry = QString("%1x%1").arg(size);
    if (!run("convert", {"-size", geometry, "xc:" + colour, "-fill", "white", "-draw",
                         "circle 8,8 8,3", "-strip", png})
             .ok())
        return {};
    QFile file(png);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace convtest
