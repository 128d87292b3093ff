#include "id3writer.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unordered_map>
#include <utility>

namespace varomel::tags {
namespace {

using TagLib::ByteVector;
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
        // The first number is the track's own; a second one holds no "of total".
        const String totalValue = total->second.front();
        String& value = number->second.front();
        if (!value.isEmpty() && value.find("/") < 0 && !totalValue.isEmpty())
            value += "/" + totalValue;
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

FieldGroups tagFields(const OggTags& tags) {
    FieldGroups groups = groupByName(tags.fields);
    foldTotalInto(groups, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"});
    foldTotalInto(groups, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"});
    return groups;
}

void fillTag(TagLib::ID3v2::Tag& tag, const OggTags& tags) {
    for (const auto& [name, values] : tagFields(tags))
        tag.addFrame(fieldFrame(name, values));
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

// ID3v2.3 is put together byte by byte: TagLib would turn a 2.4 tag into 2.3 its own way
// (genres as numbers, some text as Latin-1, several values apart by NUL).
namespace v23 {

constexpr char kUtf16 = 1; // the encoding byte of UTF-16 with a byte order mark

ByteVector utf16(const String& text) {
    return text.data(String::UTF16);
}

ByteVector utf16Terminated(const String& text) {
    return utf16(text) + ByteVector(2, '\0');
}

// Unlike 2.4, 2.3 stores a frame's size as a plain 32-bit number.
ByteVector frame(const char* frameId, const ByteVector& body) {
    return ByteVector(frameId, 4) + ByteVector::fromUInt(body.size()) + ByteVector(2, '\0') + body;
}

ByteVector textFrame(const char* frameId, const String& text) {
    return frame(frameId, ByteVector(1, kUtf16) + utf16(text));
}

ByteVector userTextFrame(const String& description, const String& text) {
    return frame("TXXX", ByteVector(1, kUtf16) + utf16Terminated(description) + utf16(text));
}

ByteVector commentFrame(const String& text) {
    return frame("COMM", ByteVector(1, kUtf16) + ByteVector("XXX", 3) + utf16Terminated(String()) +
                             utf16(text));
}

ByteVector pictureFrame(const Picture& picture) {
    ByteVector body(1, kUtf16);
    body.append(picture.mimeType.data(String::Latin1));
    body.append(ByteVector(1, '\0'));
    const bool known = picture.type <= TagLib::ID3v2::AttachedPictureFrame::PublisherLogo;
    body.append(ByteVector(1, static_cast<char>(known ? picture.type : 0)));
    body.append(utf16Terminated(picture.description));
    body.append(picture.data);
    return frame("APIC", body);
}

bool digitsAt(std::string_view text, std::initializer_list<std::size_t> positions) {
    return std::ranges::all_of(positions, [text](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    });
}

// 2.3 splits a date into TYER ("2019") and TDAT (day and month: "2107"). A date that says
// more (a time), less or something else, or a second date, is kept whole in TXXX as well.
void addDate(ByteVector& frames, const StringList& values) {
    const std::string date = values.front().to8Bit(true);
    const bool year = digitsAt(date, {0, 1, 2, 3});
    const bool day = year && date.size() >= 10 && date[4] == '-' && date[7] == '-' &&
                     digitsAt(date, {5, 6, 8, 9});
    if (year)
        frames.append(textFrame("TYER", String(date.substr(0, 4))));
    if (day)
        frames.append(textFrame("TDAT", String(date.substr(8, 2) + date.substr(5, 2))));
    const std::size_t held = day ? 10 : year ? 4 : 0;
    if (values.size() > 1 || date.size() != held)
        frames.append(userTextFrame("DATE", values.toString("/")));
}

void addField(ByteVector& frames, const std::string& name, const StringList& values) {
    if (name == "COMMENT")
        return void(frames.append(commentFrame(values.toString("\n"))));
    if (name == "DATE")
        return addDate(frames, values);
    const String joined = values.toString("/");
    const auto named = std::ranges::find(textFrames, name, &NamedFrame::field);
    if (named == textFrames.end())
        return void(frames.append(userTextFrame(String(name, String::UTF8), joined)));
    // "4/11" is one track number, "track 4 of 11": a second number joined on with "/" would
    // read as the total, in TRCK and in a TXXX of the same name alike. The frame takes the
    // first; the others go to a TXXX of the field's name, apart by ", ".
    const bool singleValue = name == "TRACKNUMBER" || name == "DISCNUMBER";
    frames.append(textFrame(named->frameId, singleValue ? values.front() : joined));
    if (singleValue && values.size() > 1) {
        StringList others = values;
        others.erase(others.begin());
        frames.append(userTextFrame(String(name, String::UTF8), others.toString(", ")));
    }
}

// The whole tag: the header (version 3.0, no flags) and the frames, without padding.
std::expected<ByteVector, std::string> render(const OggTags& tags) {
    ByteVector frames;
    for (const auto& [name, values] : tagFields(tags))
        addField(frames, name, values);
    for (const Picture& picture : tags.pictures)
        frames.append(pictureFrame(picture));
    if (frames.isEmpty())
        return frames;
    constexpr unsigned int maxSize = (1U << 28) - 1; // the header's four 7-bit bytes
    if (frames.size() > maxSize)
        return std::unexpected("cannot hold tags of more than 256 MB in ID3v2.3");
    return ByteVector("ID3\x03\x00\x00", 6) + TagLib::ID3v2::SynchData::fromUInt(frames.size()) +
           frames;
}

} // namespace v23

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
    const auto tag = v23::render(tags);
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
