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

} // namespace convtest
