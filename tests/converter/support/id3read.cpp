#include "id3read.h"

#include <QFile>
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

} // namespace convtest
