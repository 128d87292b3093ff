#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace convtest {

// An Ogg stream of one page holding one packet: enough for codecs that no tool here makes.
QByteArray singlePageOgg(const QByteArray& packet);
// A Theora video stream of one page, its identification header only.
QByteArray theoraOgg();

// The pages of an Ogg stream, each whole, in file order.
QList<QByteArray> oggPages(const QByteArray& ogg);
// Joins pages back into a stream, renumbering each logical stream's pages and fixing the
// checksums.
QByteArray joinPages(const QList<QByteArray>& pages);

// What an early encoder wrote: the last header page also carries the first audio page's
// packets and its granule position.
QByteArray audioOnHeaderPage(const QByteArray& vorbis);
// Two streams multiplexed into one link: both beginning pages first (`first` before
// `second`), then their other pages in turn.
QByteArray multiplexed(const QByteArray& first, const QByteArray& second);
// The stream with the granule positions of its pages from `fromPage` on (a negative number
// counts from the end: -1 is the last page) moved by `by` samples.
QByteArray shiftedGranules(const QByteArray& ogg, qint64 by, qsizetype fromPage);
// The stream with the granule position of its pages from `fromPage` on (counted as above) set
// to `value`; -1 says "no position".
QByteArray setGranules(const QByteArray& ogg, qint64 value, qsizetype fromPage);
// An Ogg stream inside a RIFF/WAVE file under the given format tag, as Windows tools wrote it.
QByteArray riffWrapped(const QByteArray& ogg, quint16 formatTag);

// A FLAC PICTURE block, as a METADATA_BLOCK_PICTURE comment carries it in base64.
struct PictureSpec {
    quint32 type = 3; // front cover
    QByteArray mime = "image/png";
    QString description;
    QByteArray data;
};
QByteArray pictureBlock(const PictureSpec& picture);
QString pictureComment(const PictureSpec& picture);

// Replaces packet `index` of an Ogg file, byte for byte, repaging the stream as needed.
bool replacePacket(const QString& ogg, unsigned int index, const QByteArray& packet);

// Replaces the comment header of an Ogg Vorbis file with these raw entries, byte for byte:
// entries without "=" or with invalid UTF-8 included, which vorbiscomment refuses to write.
bool writeRawVorbisComments(const QString& ogg, const QList<QByteArray>& entries);

// The bytes of a small image that ImageMagick draws (a PNG), for cover tests.
QByteArray drawPng(const QString& folder, int size, const QString& colour);

} // namespace convtest
