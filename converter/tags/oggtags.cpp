#include "oggtags.h"

#include "comments.h"
#include "imagekind.h"

namespace varomel::tags {
namespace {

TagLib::String utf8(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

TagLib::ByteVector bytes(const std::string& data) {
    return TagLib::ByteVector(data.data(), static_cast<unsigned int>(data.size()));
}

// A declared type for a note: short, and printable.
std::string shown(const std::string& mime) {
    if (mime.empty())
        return "no type";
    std::string text = mime.substr(0, 40);
    for (char& c : text)
        if (c < ' ' || c > '~')
            c = '?';
    return text;
}

// A picture whose bytes are no image a player shows would be shown as a broken cover, or
// make a player stumble: it is left out, with a note. One without a MIME type gets that of
// its bytes. "-->" marks a picture that is a link, kept as it is.
bool keepPicture(container::PictureBlock& picture, std::size_t number, std::ostream& out) {
    if (picture.mimeType == "-->")
        return true;
    const std::string_view mime = imageMimeOf(picture.data);
    if (mime.empty()) {
        out << "picture " << number << " (" << shown(picture.mimeType)
            << ") is not an image: its bytes are no JPEG, PNG, GIF, WebP or BMP; it is left out\n";
        return false;
    }
    if (picture.mimeType.empty())
        picture.mimeType = mime;
    return true;
}

} // namespace

OggTags readTags(const container::AudioHeaders& headers, std::ostream& out) {
    std::vector<std::string> notes;
    container::Comments comments = container::readComments(headers, notes);
    for (const std::string& note : notes)
        out << note << '\n';
    OggTags tags;
    tags.fields.reserve(comments.fields.size());
    for (const container::CommentField& field : comments.fields)
        tags.fields.push_back({field.name, utf8(field.value)});
    std::size_t number = 0;
    for (container::PictureBlock& picture : comments.pictures) {
        if (keepPicture(picture, ++number, out))
            tags.pictures.push_back({picture.type,
                                     TagLib::String(picture.mimeType, TagLib::String::Latin1),
                                     utf8(picture.description), bytes(picture.data)});
    }
    return tags;
}

} // namespace varomel::tags
