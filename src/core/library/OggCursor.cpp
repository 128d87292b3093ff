#include "library/OggCursor.h"

#include <array>
#include <QtEndian>

namespace varomel {

namespace {

constexpr qint64 kHeaderSize = 27;
constexpr qint64 kLargestPage = kHeaderSize + 255 + 255 * 255;
// The header packets of a file lie in its first pages; a cover of some megabytes spans a few
// hundred. Beyond this many pages the rest is not worth reading for a name or a length.
constexpr int kPageLimit = 2000;
// Real files multiplex a few streams (sound, video, subtitles, an index).
constexpr std::size_t kStreamLimit = 64;

// The Ogg checksum: CRC-32 with the polynomial 0x04C11DB7, not reflected, starting from 0.
const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

quint32 oggChecksum(const char* bytes, qint64 size) {
    quint32 crc = 0;
    for (qint64 i = 0; i < size; ++i)
        crc = (crc << 8) ^ crcTable()[((crc >> 24) ^ static_cast<quint8>(bytes[i])) & 0xff];
    return crc;
}

bool isPageStart(const char* bytes) {
    return bytes[0] == 'O' && bytes[1] == 'g' && bytes[2] == 'g' && bytes[3] == 'S' &&
           bytes[4] == 0;
}

// The page at `at` of `tail`, if it is whole and its checksum holds: its header.
std::optional<OggPageHeader> wholePageAt(const QByteArray& tail, qint64 at) {
    if (at + kHeaderSize > tail.size() || !isPageStart(tail.constData() + at))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(tail.constData() + at);
    const qint64 segments = bytes[26];
    if (at + kHeaderSize + segments > tail.size())
        return std::nullopt;
    OggPageHeader header;
    header.flags = bytes[5];
    header.granule = qFromLittleEndian<qint64>(bytes + 6);
    header.serial = qFromLittleEndian<quint32>(bytes + 14);
    header.lacing = tail.mid(at + kHeaderSize, segments);
    const qint64 size = kHeaderSize + segments + header.bodySize();
    if (at + size > tail.size())
        return std::nullopt;
    QByteArray page = tail.mid(at, size);
    const quint32 stated = qFromLittleEndian<quint32>(bytes + 22);
    page[22] = page[23] = page[24] = page[25] = 0;
    if (oggChecksum(page.constData(), page.size()) != stated)
        return std::nullopt;
    return header;
}

} // namespace

qint64 OggPageHeader::bodySize() const {
    qint64 size = 0;
    for (char segment : lacing)
        size += static_cast<quint8>(segment);
    return size;
}

std::optional<OggPageHeader> readOggPageHeader(QFile& file) {
    const QByteArray fixed = file.read(kHeaderSize);
    if (fixed.size() != kHeaderSize || !isPageStart(fixed.constData()))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(fixed.constData());
    OggPageHeader header;
    header.flags = bytes[5];
    header.granule = qFromLittleEndian<qint64>(bytes + 6);
    header.serial = qFromLittleEndian<quint32>(bytes + 14);
    header.lacing = file.read(bytes[26]);
    if (header.lacing.size() != bytes[26])
        return std::nullopt;
    return header;
}

std::optional<qint64> lastGranule(QFile& file, quint32 serial) {
    const qint64 start = qMax<qint64>(0, file.size() - kLargestPage);
    if (!file.seek(start))
        return std::nullopt;
    const QByteArray tail = file.read(file.size() - start);
    for (qint64 at = tail.lastIndexOf("OggS"); at >= 0;
         at = at == 0 ? -1 : tail.lastIndexOf("OggS", at - 1)) {
        const std::optional<OggPageHeader> page = wholePageAt(tail, at);
        if (page && page->serial == serial && page->granule >= 0)
            return page->granule;
    }
    return std::nullopt;
}

std::vector<OggStreamStart> oggStreamStarts(QFile& file) {
    std::vector<OggStreamStart> starts;
    while (starts.size() < kStreamLimit) {
        const std::optional<OggPageHeader> page = readOggPageHeader(file);
        if (!page || !(page->flags & 0x02))
            break;
        qint64 size = 0;
        for (char segment : page->lacing) {
            size += static_cast<quint8>(segment);
            if (static_cast<quint8>(segment) < 255)
                break;
        }
        const QByteArray body = file.read(page->bodySize());
        if (body.size() != page->bodySize())
            break;
        starts.push_back({page->serial, body.left(size)});
    }
    return starts;
}

OggPacketCursor::OggPacketCursor(QFile& file, quint32 serial) : m_file(file), m_serial(serial) {}

// The next page of the stream, its body not yet read.
bool OggPacketCursor::loadPage() {
    if (m_bodyLeft > 0 && !m_file.skip(m_bodyLeft))
        return false;
    m_bodyLeft = 0;
    while (m_pagesRead++ < kPageLimit) {
        std::optional<OggPageHeader> page = readOggPageHeader(m_file);
        if (!page)
            return false;
        if (page->serial == m_serial) {
            m_page = std::move(*page);
            m_segment = -1;
            m_segmentLeft = 0;
            m_bodyLeft = m_page.bodySize();
            return true;
        }
        if (!m_file.skip(page->bodySize()))
            return false;
    }
    return false;
}

// Moves on to the packet's next segment, across pages; false at the packet's end.
bool OggPacketCursor::nextSegment() {
    if (m_packetEnded)
        return false;
    while (m_segment + 1 >= m_page.lacing.size())
        if (!loadPage())
            return false;
    ++m_segment;
    m_segmentLeft = static_cast<quint8>(m_page.lacing[m_segment]);
    m_packetEnded = m_segmentLeft < 255;
    return true;
}

qint64 OggPacketCursor::take(qint64 size, QByteArray* into) {
    qint64 taken = 0;
    while (taken < size) {
        if (m_segmentLeft == 0 && !nextSegment())
            break;
        const qint64 part = qMin(size - taken, m_segmentLeft);
        if (into) {
            const QByteArray bytes = m_file.read(part);
            if (bytes.size() != part)
                break;
            into->append(bytes);
        } else if (!m_file.skip(part)) {
            break;
        }
        m_segmentLeft -= part;
        m_bodyLeft -= part;
        taken += part;
    }
    return taken;
}

std::optional<QByteArray> OggPacketCursor::firstPacket(qint64 limit) {
    if (!loadPage() || !(m_page.flags & 0x02))
        return std::nullopt;
    QByteArray packet;
    while (packet.size() <= limit) {
        if (m_segmentLeft == 0 && !nextSegment())
            return packet.isEmpty() ? std::nullopt : std::optional(packet);
        take(m_segmentLeft, &packet);
    }
    return std::nullopt;
}

bool OggPacketCursor::nextPacket() {
    // Whatever is left of the current packet is passed over.
    while (!m_packetEnded || m_segmentLeft > 0) {
        if (m_segmentLeft > 0 && take(m_segmentLeft, nullptr) == 0)
            return false;
        if (m_segmentLeft == 0 && !m_packetEnded && !nextSegment())
            return false;
    }
    m_packetEnded = false;
    // A packet of no bytes at all is a segment of 0; the next read finds it.
    return true;
}

std::optional<QByteArray> OggPacketCursor::read(qint64 size) {
    QByteArray bytes;
    bytes.reserve(size);
    if (take(size, &bytes) != size)
        return std::nullopt;
    return bytes;
}

bool OggPacketCursor::skip(qint64 size) {
    return take(size, nullptr) == size;
}

} // namespace varomel
