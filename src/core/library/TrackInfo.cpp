#include "library/TrackInfo.h"

#include "container/comments.h"
#include "container/length.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "tags/fieldmap.h"

#include <fstream>

namespace varomel {

namespace {

// The frames a name can be made of; the rest of the comments are not kept.
bool nameFrame(std::string_view frame) {
    for (const std::string_view kept :
         {"TPE1", "TPE2", "TALB", "TIT2", "TRCK", "TPOS", "TDRC", "TCON"})
        if (frame == kept)
            return true;
    return false;
}

// Read as the converter reads them for the MP3's tags, and mapped to frames by its table, so
// that a name and the tags it came from agree: the same limits, the same repair of text that
// is no UTF-8, the same field for each frame. Their notes are the converter's to give.
TrackTags tagsOf(const container::AudioHeaders& headers) {
    std::vector<std::string> notes;
    const container::Comments comments = container::readComments(headers, notes);
    tags::FieldNames names;
    for (const container::CommentField& field : comments.fields)
        names.insert(field.name);
    TrackTags tags;
    for (const container::CommentField& field : comments.fields) {
        const tags::FieldMapping* mapping = tags::mappingOf(field.name, names);
        if (mapping && nameFrame(mapping->v24))
            tags[QString::fromLatin1(mapping->v24)] << QString::fromUtf8(field.value);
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
