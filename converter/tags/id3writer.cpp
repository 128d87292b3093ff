#include "id3writer.h"

#include "id3v23.h"
#include "tagfields.h"

#include <string_view>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

namespace varomel::tags {
namespace {

using TagLib::ByteVector;
using TagLib::String;
using TagLib::StringList;

TagLib::ID3v2::Frame* textFrame(std::string_view frameId, const StringList& values) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(
        ByteVector(frameId.data(), static_cast<unsigned int>(frameId.size())), String::UTF8);
    frame->setText(values);
    return frame;
}

TagLib::ID3v2::Frame* userTextFrame(const String& description, const StringList& values) {
    return new TagLib::ID3v2::UserTextIdentificationFrame(description, values, String::UTF8);
}

String utf8(std::string_view text) {
    return String(std::string(text), String::UTF8);
}

// COMM carries a single text, so several comments share one frame, a line each.
TagLib::ID3v2::Frame* commentFrame(const StringList& values, const ByteVector& language) {
    auto* frame = new TagLib::ID3v2::CommentsFrame(String::UTF8);
    frame->setLanguage(language);
    frame->setText(values.toString("\n"));
    return frame;
}

TagLib::ID3v2::Frame* lyricsFrame(const StringList& values, const ByteVector& language) {
    auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(String::UTF8);
    frame->setLanguage(language);
    frame->setText(values.toString("\n"));
    return frame;
}

// One group's frames; a field a frame holds once (UFID, a link) keeps its other values in a
// TXXX frame of its name.
void addGroupFrames(TagLib::ID3v2::Tag& tag, const FieldGroup& group, const TagFields& fields) {
    const FieldMapping* mapping = group.mapping;
    if (mapping == nullptr)
        return tag.addFrame(userTextFrame(utf8(group.name), group.values));
    StringList others = group.values;
    others.erase(others.begin());
    const String first = group.values.front();
    switch (mapping->kind) {
    case FrameKind::Text:
        if (!mapping->key.empty())
            tag.addFrame(userTextFrame(utf8(mapping->key), group.values));
        return tag.addFrame(textFrame(mapping->v24, group.values));
    case FrameKind::Number:
    case FrameKind::Date:
        return tag.addFrame(textFrame(mapping->v24, group.values));
    case FrameKind::UserText:
        return tag.addFrame(userTextFrame(utf8(mapping->key), group.values));
    case FrameKind::Comment:
        return tag.addFrame(commentFrame(group.values, fields.language));
    case FrameKind::Lyrics:
        return tag.addFrame(lyricsFrame(group.values, fields.language));
    case FrameKind::UniqueId:
        tag.addFrame(new TagLib::ID3v2::UniqueFileIdentifierFrame(
            utf8(mapping->key), first.data(String::UTF8).mid(0, 64)));
        break;
    case FrameKind::Url: {
        auto* link = new TagLib::ID3v2::UrlLinkFrame(ByteVector(mapping->v24.data(), 4));
        link->setUrl(first);
        tag.addFrame(link);
        break;
    }
    case FrameKind::Credit:
    case FrameKind::Musician:
        return; // gathered into TIPL and TMCL
    }
    if (!others.isEmpty())
        tag.addFrame(userTextFrame(utf8(group.name), others));
}

TagLib::ID3v2::Frame* pictureFrame(const Picture& picture) {
    using TagLib::ID3v2::AttachedPictureFrame;
    auto* frame = new AttachedPictureFrame;
    frame->setTextEncoding(String::UTF8);
    frame->setMimeType(picture.mimeType);
    frame->setDescription(picture.description);
    // Both formats number picture types alike, from 0 (other) to 20 (publisher logo).
    const bool known = picture.type <= AttachedPictureFrame::PublisherLogo;
    frame->setType(known ? static_cast<AttachedPictureFrame::Type>(picture.type)
                         : AttachedPictureFrame::Other);
    frame->setPicture(picture.data);
    return frame;
}

void addPeople(TagLib::ID3v2::Tag& tag, const TagFields& fields) {
    if (!fields.credits.isEmpty())
        tag.addFrame(textFrame("TIPL", fields.credits));
    if (!fields.musicians.isEmpty())
        tag.addFrame(textFrame("TMCL", fields.musicians));
}

void fillTag(TagLib::ID3v2::Tag& tag, const OggTags& tags) {
    const TagFields fields = tagFields(tags);
    for (std::size_t i = 0; i < fields.groups.size(); ++i) {
        if (i == fields.creditsAt)
            addPeople(tag, fields);
        addGroupFrames(tag, fields.groups[i], fields);
    }
    if (fields.creditsAt >= fields.groups.size())
        addPeople(tag, fields);
    for (const Picture& picture : tags.pictures)
        tag.addFrame(pictureFrame(picture));
}

std::expected<void, std::string> checkWritable(const TagLib::MPEG::File& file) {
    if (!file.isOpen())
        return std::unexpected("cannot be opened");
    if (file.readOnly())
        return std::unexpected("cannot be written");
    return {};
}

} // namespace

std::expected<void, std::string> writeId3v24(const std::filesystem::path& mp3,
                                             const OggTags& tags) {
    TagLib::MPEG::File file(mp3.c_str(), false);
    if (const auto writable = checkWritable(file); !writable)
        return writable;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // The tag owns its frames and deletes each one it removes. A copy of its frame list would
    // share that ownership and delete them a second time, so take them off one by one.
    while (!tag->frameList().isEmpty())
        tag->removeFrame(tag->frameList().front());
    fillTag(*tag, tags);
    // StripOthers drops any ID3v1 or APE tag, and the ID3v2 tag too when it is empty.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                   TagLib::File::DoNotDuplicate))
        return std::unexpected("could not be saved");
    return {};
}

std::size_t id3v24FramesSize(const OggTags& tags) {
    TagLib::ID3v2::Tag tag;
    fillTag(tag, tags);
    std::size_t size = 0;
    for (const TagLib::ID3v2::Frame* frame : tag.frameList())
        size += frame->render().size();
    return size;
}

std::expected<void, std::string> writeId3v23(const std::filesystem::path& mp3,
                                             const OggTags& tags) {
    const auto tag = renderId3v23(tags);
    if (!tag)
        return std::unexpected(tag.error());
    TagLib::MPEG::File file(mp3.c_str(), false);
    if (const auto writable = checkWritable(file); !writable)
        return writable;
    // Every tag there was goes (ID3v2 of any version, ID3v1, APE); the new one goes in front.
    if (!file.strip(TagLib::MPEG::File::AllTags))
        return std::unexpected("could not be saved");
    const long stripped = file.length();
    file.insert(*tag, 0, 0);
    // TagLib reports no failed write: a file that has not grown by the tag is one.
    if (file.length() != stripped + static_cast<long>(tag->size()))
        return std::unexpected("could not be saved");
    return {};
}

} // namespace varomel::tags
