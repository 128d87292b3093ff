#pragma once

#include <optional>
#include <QByteArray>
#include <QFile>
#include <vector>

namespace varomel {

// Bytes read in order, of which parts can be passed over without being read.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Exactly `size` bytes, or nothing when the source ends first.
    virtual std::optional<QByteArray> read(qint64 size) = 0;
    virtual bool skip(qint64 size) = 0;
};

// The header of one Ogg page.
struct OggPageHeader {
    quint8 flags = 0; // 1: continues a packet, 2: first page of a stream, 4: last page
    qint64 granule = -1;
    quint32 serial = 0;
    QByteArray lacing; // one byte per segment
    qint64 bodySize() const;
};

// Walks the packets of one logical stream of an Ogg file from its first page, reading only
// the pages of that stream and, of their bodies, only what is asked for; the pages of other
// streams multiplexed with it are passed over. Made for the few header packets at the start
// of a file: nothing is checked beyond the page framing, and a limit on the pages read keeps
// a damaged file cheap.
class OggPacketCursor final : public ByteSource {
public:
    // `file` is positioned at or before the stream's first page.
    OggPacketCursor(QFile& file, quint32 serial);

    // The first packet of the stream, whole; nothing when the stream's first page is not
    // there or the packet is longer than `limit`.
    std::optional<QByteArray> firstPacket(qint64 limit);

    // Moves to the start of the next packet; false when the stream ends first.
    bool nextPacket();

    // Within the current packet: false when it ends first.
    std::optional<QByteArray> read(qint64 size) override;
    bool skip(qint64 size) override;

private:
    bool loadPage();
    bool nextSegment();
    qint64 take(qint64 size, QByteArray* into);

    QFile& m_file;
    quint32 m_serial = 0;
    OggPageHeader m_page;
    qsizetype m_segment = -1; // the segment being read
    qint64 m_segmentLeft = 0; // its bytes not yet taken
    qint64 m_bodyLeft = 0;    // bytes of the page's body not yet taken or skipped
    bool m_packetEnded = false;
    int m_pagesRead = 0;
};

// The streams a file begins with, each as its serial number and its first packet (as much of
// it as its first page holds), from the file's position on.
struct OggStreamStart {
    quint32 serial = 0;
    QByteArray firstPacket;
};
std::vector<OggStreamStart> oggStreamStarts(QFile& file);

// Reads one page header at the file's position.
std::optional<OggPageHeader> readOggPageHeader(QFile& file);

// The granule position of the last whole page of stream `serial` in the file's last 64 KiB
// (a page holds at most 65,307 bytes), found by its checksum; nothing when there is none.
std::optional<qint64> lastGranule(QFile& file, quint32 serial);

} // namespace varomel
