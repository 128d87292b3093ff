#include "oggbytes.h"

#include "processes.h"

#include <QDir>
#include <QFile>
#include <QMap>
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

QByteArray theoraOgg() {
    return singlePageOgg(QByteArray("\x80theora\x03\x02\x01", 10) + QByteArray(32, '\0'));
}

QList<QByteArray> oggPages(const QByteArray& ogg) {
    QList<QByteArray> pages;
    for (qsizetype at = 0; at + 27 <= ogg.size();) {
        const auto segments = static_cast<unsigned char>(ogg[at + 26]);
        qsizetype size = 27 + segments;
        for (int i = 0; i < segments; ++i)
            size += static_cast<unsigned char>(ogg[at + 27 + i]);
        pages << ogg.mid(at, size);
        at += size;
    }
    return pages;
}

QByteArray joinPages(const QList<QByteArray>& pages) {
    QMap<quint32, quint32> nextSequence; // per serial number
    QByteArray ogg;
    for (QByteArray page : pages) {
        const quint32 serial = qFromLittleEndian<quint32>(page.constData() + 14);
        if (page[5] & 0x02)
            nextSequence[serial] = 0;
        page.replace(18, 4, le32(nextSequence[serial]++));
        page.replace(22, 4, le32(0));
        page.replace(22, 4, le32(oggCrc(page)));
        ogg += page;
    }
    return ogg;
}

QByteArray audioOnHeaderPage(const QByteArray& vorbis) {
    QList<QByteArray> pages = oggPages(vorbis);
    const QByteArray headers = pages.at(1);
    const QByteArray audio = pages.at(2);
    const auto headerSegments = static_cast<unsigned char>(headers[26]);
    const auto audioSegments = static_cast<unsigned char>(audio[26]);
    QByteArray joined = headers.left(26);
    joined.replace(6, 8, audio.mid(6, 8)); // the audio page's granule position
    joined += static_cast<char>(headerSegments + audioSegments);
    joined += headers.mid(27, headerSegments) + audio.mid(27, audioSegments);
    joined += headers.mid(27 + headerSegments) + audio.mid(27 + audioSegments);
    pages.replace(1, joined);
    pages.removeAt(2);
    return joinPages(pages);
}

QByteArray multiplexed(const QByteArray& first, const QByteArray& second) {
    QList<QByteArray> a = oggPages(first);
    QList<QByteArray> b = oggPages(second);
    QList<QByteArray> pages{a.takeFirst(), b.takeFirst()};
    while (!a.isEmpty() || !b.isEmpty()) {
        if (!a.isEmpty())
            pages << a.takeFirst();
        if (!b.isEmpty())
            pages << b.takeFirst();
    }
    return joinPages(pages);
}

QByteArray shiftedGranules(const QByteArray& ogg, qint64 by, qsizetype fromPage) {
    QList<QByteArray> pages = oggPages(ogg);
    for (qsizetype i = fromPage < 0 ? pages.size() + fromPage : fromPage; i < pages.size(); ++i) {
        const auto granule = qFromLittleEndian<qint64>(pages[i].constData() + 6);
        if (granule != -1) // -1: no packet ends on this page
            qToLittleEndian(granule + by, pages[i].data() + 6);
    }
    return joinPages(pages);
}

QByteArray setGranules(const QByteArray& ogg, qint64 value, qsizetype fromPage) {
    QList<QByteArray> pages = oggPages(ogg);
    for (qsizetype i = fromPage < 0 ? pages.size() + fromPage : fromPage; i < pages.size(); ++i)
        qToLittleEndian(value, pages[i].data() + 6);
    return joinPages(pages);
}

QByteArray riffWrapped(const QByteArray& ogg, quint16 formatTag) {
    QByteArray format(16, '\0');
    qToLittleEndian(formatTag, format.data());
    qToLittleEndian<quint16>(2, format.data() + 2);     // channels
    qToLittleEndian<quint32>(44100, format.data() + 4); // sample rate
    QByteArray padded = ogg;
    if (padded.size() % 2 != 0)
        padded += '\0'; // chunks are padded to an even size
    const QByteArray body = "WAVEfmt " + le32(16) + format + "data" + le32(ogg.size()) + padded;
    return "RIFF" + le32(body.size()) + body;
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
