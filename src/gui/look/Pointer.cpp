/*
 * Loads a cursor file into a QCursor. readCursorFileHeader checks the file's opening bytes and
 * takes the size and hot spot from its first entry, then Qt's cursor image reader decodes the
 * picture itself. A failure in either step comes back as an invalid-picture failure that names the
 * path; a file that cannot be opened gives a file-access failure instead.
 */
#include "look/Pointer.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace varomel {

namespace {

constexpr qsizetype kFileHeaderSize = 6;
constexpr qsizetype kEntrySize = 16;
// The value the type field must hold; any other value makes the file be refused.
constexpr quint16 kCursorType = 2;

quint16 le16(const QByteArray& data, qsizetype offset) {
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

quint32 le32(const QByteArray& data, qsizetype offset) {
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

// A size byte of 0 stands for 256 pixels.
int entryDimension(const QByteArray& data, qsizetype offset) {
    // The cast to unsigned char keeps sizes from 128 to 255 from turning negative.
    const int value = static_cast<unsigned char>(data[offset]);
    return value == 0 ? 256 : value;
}

std::unexpected<Failure> invalid(const QString& what) {
    return fail(FailureNumber::InvalidPicture, what);
}

Result<QImage> readPicture(const QByteArray& file) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "cur");
    QImage picture = reader.read();
    if (picture.isNull())
        return invalid(QStringLiteral("its picture cannot be read (%1)").arg(reader.errorString()));
    return picture;
}

} // namespace

Result<CursorFileHeader> readCursorFileHeader(const QByteArray& file) {
    if (file.size() < kFileHeaderSize + kEntrySize)
        return invalid(QStringLiteral("it is too short to be a cursor file"));
    // Bytes 0, 2 and 4 hold a zero field, the type and the picture count, which must be at least
    // one.
    if (le16(file, 0) != 0 || le16(file, 2) != kCursorType || le16(file, 4) == 0)
        return invalid(QStringLiteral("it is not a cursor file"));
    const qsizetype entry = kFileHeaderSize;
    const CursorFileHeader header{
        QSize(entryDimension(file, entry), entryDimension(file, entry + 1)),
        QPoint(le16(file, entry + 4), le16(file, entry + 6))};
    // The entry's picture size (offset 8) plus its start (offset 12), summed in 64 bits so that
    // two large 32-bit values cannot wrap round to a small end.
    const quint64 pictureEnd = quint64(le32(file, entry + 12)) + le32(file, entry + 8);
    if (pictureEnd > quint64(file.size()))
        return invalid(QStringLiteral("its picture is cut short"));
    // QRect::contains keeps the hot spot inside the picture: for a 32 by 32 picture, x and y may
    // run from 0 to 31.
    if (!QRect(QPoint(0, 0), header.size).contains(header.hotSpot))
        return invalid(QStringLiteral("its hot spot (%1, %2) lies outside its picture")
                           .arg(header.hotSpot.x())
                           .arg(header.hotSpot.y()));
    return header;
}

Result<QCursor> loadPointerPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(FailureNumber::PathFileAccess,
                    QStringLiteral("The pointer picture %1 cannot be read: %2.")
                        .arg(path, file.errorString()));
    const QByteArray content = file.readAll();
    const Result<CursorFileHeader> header = readCursorFileHeader(content);
    // A header failure skips decoding and carries its text through, so both kinds of problem get
    // the same path-naming message.
    const Result<QImage> picture = header ? readPicture(content) : std::unexpected(header.error());
    if (!picture)
        return invalid(QStringLiteral("The pointer picture %1 cannot be used: %2.")
                           .arg(path, picture.error().description));
    // The header is dereferenced only here, where a decoded picture proves the header was read.
    return QCursor(QPixmap::fromImage(*picture), header->hotSpot.x(), header->hotSpot.y());
}

} // namespace varomel
