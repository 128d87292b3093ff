#include "oggtags.h"

#include "comments.h"

namespace varomel::tags {
namespace {

TagLib::String utf8(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

TagLib::ByteVector bytes(const std::string& data) {
    return TagLib::ByteVector(data.data(), static_cast<unsigned int>(data.size()));
}

} // namespace

OggTags readTags(const container::AudioHeaders& headers, std::ostream& out) {
    std::vector<std::string> notes;
    const container::Comments comments = container::readComments(headers, notes);
    for (const std::string& note : notes)
        out << note << '\n';
    OggTags tags;
    tags.fields.reserve(comments.fields.size());
    for (const container::CommentField& field : comments.fields)
        tags.fields.push_back({field.name, utf8(field.value)});
    for (const container::PictureBlock& picture : comments.pictures)
        tags.pictures.push_back({picture.type,
                                 TagLib::String(picture.mimeType, TagLib::String::Latin1),
                                 utf8(picture.description), bytes(picture.data)});
    return tags;
}

} // namespace varomel::tags
