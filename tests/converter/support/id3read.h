#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace convtest {

struct Id3Picture {
    int type = -1;
    QString mime;
    QString description;
    QByteArray data;
};

// What TagLib finds in an MP3 file, frame by frame.
struct Mp3Tags {
    bool readable = false;
    int id3v2Version = 0; // 0: no ID3v2 tag
    bool hasId3v1 = false;
    bool hasApe = false;
    QMap<QString, QStringList> text; // "TIT2" etc., and "TXXX:NAME", "COMM"
    QList<Id3Picture> pictures;
    bool audioValid = false; // TagLib found MPEG frames behind the tag
    bool xingHeader = false; // lame's VBR header, which players need for length and seeking

    // The text frames present, as "TIT2", "TXXX:NAME", ...
    QStringList frameNames() const { return text.keys(); }
};

Mp3Tags readMp3Tags(const QString& mp3);

// The bytes of an MP3 after its ID3v2 tag, if any.
QByteArray withoutId3v2(const QByteArray& mp3);

// What eyeD3, a reader independent of TagLib, finds: the version ("2.4.0") and the frames.
struct EyeD3View {
    QString version;
    QMap<QString, QStringList> text; // as Mp3Tags::text
    QList<Id3Picture> pictures;
};

EyeD3View readWithEyeD3(const QString& mp3);

// What mutagen, the reader most taggers and library tools build on, finds: the version
// ("2.4"), every frame but pictures by mutagen's key ("TIT2", "TXXX:<description>",
// "COMM::<language>", "UFID:<owner>"; credits as "role=name"), with ID3v2.3's own frames
// as they are, and the common fields as its EasyID3 view reads them ("albumartist", ...).
struct MutagenView {
    QString version;
    QMap<QString, QStringList> frames;
    QMap<QString, QStringList> easy;
};

MutagenView readWithMutagen(const QString& mp3);

// Walks an ID3v2.3 tag frame by frame with 2.3's plain (not syncsafe) frame sizes. Empty when
// the walk ends exactly at the tag's end and every text, comment and picture frame says
// UTF-16 and starts its text with a byte order mark; otherwise says what is wrong.
QByteArray id3v23LayoutProblem(const QString& mp3);

// What lame's header in the first MPEG frame says about the encoding.
struct LameHeader {
    bool found = false;
    bool vbr = false; // "Xing"; constant bit rate files say "Info"
    int quality = -1; // 100 - 10 * the -V level, as lame records it
    int firstFrameKbps = 0;
};

LameHeader readLameHeader(const QString& mp3);

} // namespace convtest
