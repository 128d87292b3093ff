#include "library/TrackInfo.h"

#include "container/comments.h"
#include "container/length.h"
#include "platform/FileKind.h"
#include "platform/NativePath.h"

#include <fstream>

namespace varomel {

namespace {

// The fields a name can be made of; the rest of the comments are not kept.
const QStringList& fieldsKept() {
    static const QStringList fields{QStringLiteral("ARTIST"),       QStringLiteral("ALBUMARTIST"),
                                    QStringLiteral("ALBUM ARTIST"), QStringLiteral("ALBUM"),
                                    QStringLiteral("TITLE"),        QStringLiteral("TRACKNUMBER"),
                                    QStringLiteral("DISCNUMBER"),   QStringLiteral("DATE"),
                                    QStringLiteral("YEAR"),         QStringLiteral("GENRE")};
    return fields;
}

// Read as the converter reads them for the MP3's tags, so that a name and the tags it came
// from agree: the same limits, the same repair of text that is no UTF-8. Their notes are
// the converter's to give.
TrackTags tagsOf(const container::AudioHeaders& headers) {
    std::vector<std::string> notes;
    TrackTags tags;
    for (const container::CommentField& field : container::readComments(headers, notes).fields) {
        const QString name = QString::fromUtf8(field.name);
        if (fieldsKept().contains(name))
            tags[name] << QString::fromUtf8(field.value);
    }
    return tags;
}

} // namespace

TrackInfo readTrackInfo(const QString& path, bool withTags) {
    TrackInfo info;
    if (fileKind(path) != FileKind::RegularFile)
        return info;
    // By the name's own bytes, which a QString would not keep.
    std::ifstream in(nativeBytes(path).toStdString(), std::ios::binary);
    if (!in)
        return info;
    const auto headers = container::readAudioHeaders(in);
    if (!headers)
        return info;
    info.seconds = container::declaredSeconds(in, *headers);
    if (withTags)
        info.tags = tagsOf(*headers);
    return info;
}

} // namespace varomel
