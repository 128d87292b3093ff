#include "id3writer.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unordered_map>
#include <utility>

namespace varomel::tags {
namespace {

using TagLib::String;
using TagLib::StringList;

struct NamedFrame {
    std::string_view field;
    const char* frameId;
};

constexpr std::array textFrames{
    NamedFrame{"TITLE", "TIT2"},       NamedFrame{"ARTIST", "TPE1"},
    NamedFrame{"ALBUM", "TALB"},       NamedFrame{"ALBUMARTIST", "TPE2"},
    NamedFrame{"TRACKNUMBER", "TRCK"}, NamedFrame{"DISCNUMBER", "TPOS"},
    NamedFrame{"DATE", "TDRC"},        NamedFrame{"GENRE", "TCON"},
    NamedFrame{"COMPOSER", "TCOM"},
};

// The values of each field name, in the order the names first appear.
using FieldGroups = std::vector<std::pair<std::string, StringList>>;

// Each name is looked up in an index: a header may hold many thousands of distinct names.
FieldGroups groupByName(const std::vector<Field>& fields) {
    FieldGroups groups;
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(fields.size());
    for (const Field& field : fields) {
        const auto [at, added] = index.try_emplace(field.name, groups.size());
        if (added)
            groups.emplace_back(field.name, StringList());
        groups[at->second].second.append(field.value);
    }
    return groups;
}

FieldGroups::iterator findGroup(FieldGroups& groups, std::string_view name) {
    return std::ranges::find(groups, name, &FieldGroups::value_type::first);
}

// ID3 has no frame of its own for a total: TRCK and TPOS read "n/total". A total without a
// number is left alone and ends up in a TXXX frame.
void foldTotalInto(FieldGroups& groups, std::string_view numberField,
                   std::initializer_list<std::string_view> totalFields) {
    const auto number = findGroup(groups, numberField);
    if (number == groups.end())
        return;
    for (const std::string_view totalField : totalFields) {
        const auto total = findGroup(groups, totalField);
        if (total == groups.end())
            continue;
        const String totalValue = total->second.front();
        for (String& value : number->second) {
            if (!value.isEmpty() && value.find("/") < 0 && !totalValue.isEmpty())
                value += "/" + totalValue;
        }
        groups.erase(total);
        return;
    }
}

TagLib::ID3v2::Frame* textFrame(const char* frameId, const StringList& values) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(frameId, String::UTF8);
    frame->setText(values);
    return frame;
}

// COMM carries a single text, so several comments share one frame, a line each.
TagLib::ID3v2::Frame* commentFrame(const StringList& values) {
    auto* frame = new TagLib::ID3v2::CommentsFrame(String::UTF8);
    frame->setLanguage("XXX"); // ID3's code for an unknown language
    frame->setText(values.toString("\n"));
    return frame;
}

TagLib::ID3v2::Frame* fieldFrame(const std::string& name, const StringList& values) {
    if (name == "COMMENT")
        return commentFrame(values);
    const auto named = std::ranges::find(textFrames, name, &NamedFrame::field);
    if (named != textFrames.end())
        return textFrame(named->frameId, values);
    return new TagLib::ID3v2::UserTextIdentificationFrame(String(name, String::UTF8), values,
                                                          String::UTF8);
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

void fillTag(TagLib::ID3v2::Tag& tag, const OggTags& tags) {
    FieldGroups groups = groupByName(tags.fields);
    foldTotalInto(groups, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"});
    foldTotalInto(groups, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"});
    for (const auto& [name, values] : groups)
        tag.addFrame(fieldFrame(name, values));
    for (const Picture& picture : tags.pictures)
        tag.addFrame(pictureFrame(picture));
}

} // namespace

std::expected<void, std::string> writeId3v24(const std::filesystem::path& mp3,
                                             const OggTags& tags) {
    TagLib::MPEG::File file(mp3.c_str(), false);
    if (!file.isOpen())
        return std::unexpected("cannot be opened");
    if (file.readOnly())
        return std::unexpected("cannot be written");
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

} // namespace varomel::tags
