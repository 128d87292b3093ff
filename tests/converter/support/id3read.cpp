#include "id3read.h"

#include "scratch.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xingheader.h>

namespace convtest {
namespace {

QString toQString(const TagLib::String& s) {
    return QString::fromUtf8(s.toCString(true));
}

QStringList toQStringList(const TagLib::StringList& list) {
    QStringList values;
    for (const TagLib::String& s : list)
        values << toQString(s);
    return values;
}

QByteArray toQByteArray(const TagLib::ByteVector& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void readFrame(const TagLib::ID3v2::Frame* frame, Mp3Tags& tags) {
    using namespace TagLib::ID3v2;
    const QString id = QString::fromLatin1(toQByteArray(frame->frameID()));
    if (const auto* user = dynamic_cast<const UserTextIdentificationFrame*>(frame)) {
        QStringList fields = toQStringList(user->fieldList());
        fields.removeFirst(); // the description
        tags.text["TXXX:" + toQString(user->description())] = fields;
    } else if (const auto* textFrame = dynamic_cast<const TextIdentificationFrame*>(frame)) {
        tags.text[id] = toQStringList(textFrame->fieldList());
    } else if (const auto* comment = dynamic_cast<const CommentsFrame*>(frame)) {
        tags.text["COMM"] = QStringList{toQString(comment->text())};
    } else if (const auto* picture = dynamic_cast<const AttachedPictureFrame*>(frame)) {
        tags.pictures.append({static_cast<int>(picture->type()), toQString(picture->mimeType()),
                              toQString(picture->description()), toQByteArray(picture->picture())});
    } else {
        tags.text[id] = QStringList{toQString(frame->toString())};
    }
}

} // namespace

Mp3Tags readMp3Tags(const QString& mp3) {
    Mp3Tags tags;
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), true);
    if (!file.isOpen() || !file.isValid())
        return tags;
    tags.readable = true;
    const TagLib::MPEG::Properties* audio = file.audioProperties();
    tags.audioValid = audio && audio->lengthInMilliseconds() > 0;
    tags.xingHeader = audio && audio->xingHeader() && audio->xingHeader()->isValid();
    tags.hasId3v1 = file.hasID3v1Tag();
    tags.hasApe = file.hasAPETag();
    if (!file.hasID3v2Tag())
        return tags;
    tags.id3v2Version = static_cast<int>(file.ID3v2Tag()->header()->majorVersion());
    for (const TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameList())
        readFrame(frame, tags);
    return tags;
}

QByteArray withoutId3v2(const QByteArray& mp3) {
    if (!mp3.startsWith("ID3") || mp3.size() < 10)
        return mp3;
    qsizetype size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(mp3[i]) & 0x7F);
    return mp3.mid(10 + size);
}

EyeD3View readWithEyeD3(const QString& mp3) {
    // Debian's own Python, which has the eyed3 module (another python3 may come first on PATH).
    const Run dump = run("/usr/bin/python3", {CONVERTER_TEST_DIR "/eyed3_dump.py", mp3});
    EyeD3View view;
    if (!dump.ok()) {
        qWarning("%s", dump.describe().constData());
        return view;
    }
    const QJsonObject json = QJsonDocument::fromJson(dump.out).object();
    view.version = json["version"].toString();
    const QJsonObject text = json["text"].toObject();
    for (auto it = text.begin(); it != text.end(); ++it)
        view.text[it.key()] = it.value().toVariant().toStringList();
    for (const QJsonValue picture : json["pictures"].toArray()) {
        const QJsonObject p = picture.toObject();
        view.pictures.append({p["type"].toInt(), p["mime"].toString(), p["description"].toString(),
                              QByteArray::fromBase64(p["data"].toString().toLatin1())});
    }
    return view;
}

MutagenView readWithMutagen(const QString& mp3) {
    const Run dump = run("/usr/bin/python3", {CONVERTER_TEST_DIR "/mutagen_dump.py", mp3});
    MutagenView view;
    if (!dump.ok()) {
        qWarning("%s", dump.describe().constData());
        return view;
    }
    const QJsonObject json = QJsonDocument::fromJson(dump.out).object();
    view.version = json["version"].toString();
    for (const auto& [key, into] :
         {std::pair{"frames", &view.frames}, std::pair{"easy", &view.easy}}) {
        const QJsonObject map = json[key].toObject();
        for (auto it = map.begin(); it != map.end(); ++it)
            (*into)[it.key()] = it.value().toVariant().toStringList();
    }
    return view;
}

namespace {

// A byte of the file, 0 past its end.
quint8 byteAt(const QByteArray& bytes, qsizetype at) {
    return at >= 0 && at < bytes.size() ? static_cast<quint8>(bytes.at(at)) : 0;
}

quint32 bigEndian(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (qsizetype i = at; i < at + 4; ++i)
        value = value << 8 | byteAt(bytes, i);
    return value;
}

// The size in an ID3v2 header: four bytes of seven bits each.
qsizetype syncsafe(const QByteArray& bytes, qsizetype at) {
    qsizetype value = 0;
    for (qsizetype i = at; i < at + 4; ++i)
        value = value << 7 | (byteAt(bytes, i) & 0x7f);
    return value;
}

// Where a frame's first text starts, for the frames that carry an encoding byte.
qsizetype textStart(const QByteArray& id, const QByteArray& body) {
    if (id == "COMM")
        return 4; // encoding, language
    if (id == "APIC")
        return body.indexOf('\0', 1) + 2; // encoding, MIME type and its NUL, picture type
    return id.startsWith('T') ? 1 : -1;
}

} // namespace

QByteArray id3v23LayoutProblem(const QString& mp3) {
    const QByteArray bytes = readFile(mp3);
    if (bytes.size() < 10 || !bytes.startsWith("ID3"))
        return "no ID3v2 tag";
    if (bytes.at(3) != 3 || bytes.at(4) != 0)
        return "version " + QByteArray::number(bytes.at(3)) + "." + QByteArray::number(bytes.at(4));
    const qsizetype end = 10 + syncsafe(bytes, 6);
    qsizetype at = 10;
    while (at + 10 <= end && byteAt(bytes, at) != 0) {
        const QByteArray id = bytes.mid(at, 4);
        const QByteArray body = bytes.mid(at + 10, bigEndian(bytes, at + 4));
        at += 10 + bigEndian(bytes, at + 4);
        const qsizetype text = textStart(id, body);
        if (text >= 0 && (byteAt(body, 0) != 1 || body.mid(text, 2) != "\xff\xfe"))
            return id + " is not UTF-16 with a byte order mark";
    }
    return at == end ? QByteArray()
                     : "the frames end at " + QByteArray::number(at) + ", the tag at " +
                           QByteArray::number(end);
}

LameHeader readLameHeader(const QString& mp3) {
    const QByteArray bytes = readFile(mp3);
    const qsizetype audio = bytes.startsWith("ID3") ? 10 + syncsafe(bytes, 6) : 0;
    LameHeader header;
    static constexpr int mpeg1Layer3Kbps[] = {0,   32,  40,  48,  56,  64,  80,  96,
                                              112, 128, 160, 192, 224, 256, 320, 0};
    if (audio + 4 > bytes.size())
        return header;
    header.firstFrameKbps = mpeg1Layer3Kbps[static_cast<quint8>(bytes.at(audio + 2)) >> 4];
    for (const char* tag : {"Xing", "Info"}) {
        const qsizetype at = bytes.indexOf(tag, audio);
        if (at < 0 || at > audio + 64)
            continue;
        const quint32 flags = bigEndian(bytes, at + 4);
        // Frames, bytes and the table of contents come first when present.
        const qsizetype quality =
            at + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0);
        header.found = true;
        header.vbr = QByteArray(tag) == "Xing";
        if (flags & 8)
            header.quality = static_cast<int>(bigEndian(bytes, quality));
    }
    return header;
}

} // namespace convtest
