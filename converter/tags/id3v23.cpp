#include "id3v23.h"

#include "tagfields.h"

#include <algorithm>
#include <string_view>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2synchdata.h>

namespace varomel::tags {
namespace {

using TagLib::ByteVector;
using TagLib::String;
using TagLib::StringList;

constexpr char kUtf16 = 1; // the encoding byte of UTF-16 with a byte order mark

ByteVector utf16(const String& text) {
    return text.data(String::UTF16);
}

ByteVector utf16Terminated(const String& text) {
    return utf16(text) + ByteVector(2, '\0');
}

String utf8(std::string_view text) {
    return String(std::string(text), String::UTF8);
}

// Unlike 2.4, 2.3 stores a frame's size as a plain 32-bit number.
ByteVector frame(std::string_view frameId, const ByteVector& body) {
    return ByteVector(frameId.data(), 4) + ByteVector::fromUInt(body.size()) + ByteVector(2, '\0') +
           body;
}

ByteVector textFrame(std::string_view frameId, const String& text) {
    return frame(frameId, ByteVector(1, kUtf16) + utf16(text));
}

ByteVector userTextFrame(const String& description, const String& text) {
    return frame("TXXX", ByteVector(1, kUtf16) + utf16Terminated(description) + utf16(text));
}

// COMM and USLT: a language, an empty description and the text.
ByteVector languageFrame(std::string_view frameId, const ByteVector& language, const String& text) {
    return frame(frameId,
                 ByteVector(1, kUtf16) + language + utf16Terminated(String()) + utf16(text));
}

// IPLS: the credits and musicians of 2.4's TIPL and TMCL, as role and name pairs.
ByteVector peopleFrame(const StringList& pairs) {
    ByteVector body(1, kUtf16);
    for (const String& text : pairs)
        body.append(utf16Terminated(text));
    return frame("IPLS", body);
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

// 2.3 splits a date into TYER ("2019") and TDAT (day and month: "2107"); an original date
// keeps its year alone (TORY). A date that says more (a time), less or something else, or a
// second date, is kept whole in a TXXX frame of the field's name as well.
void addDate(ByteVector& frames, const FieldGroup& group) {
    const std::string date = group.values.front().to8Bit(true);
    const bool withDay = group.mapping->v23 == "TYER";
    const bool year = digitsAt(date, {0, 1, 2, 3});
    const bool day = withDay && year && date.size() >= 10 && date[4] == '-' && date[7] == '-' &&
                     digitsAt(date, {5, 6, 8, 9});
    if (year)
        frames.append(textFrame(group.mapping->v23, String(date.substr(0, 4))));
    if (day)
        frames.append(textFrame("TDAT", String(date.substr(8, 2) + date.substr(5, 2))));
    const std::size_t held = day ? 10 : year ? 4 : 0;
    if (group.values.size() > 1 || date.size() != held)
        frames.append(userTextFrame(utf8(group.name), group.values.toString("/")));
}

// "4/11" is one track number, "track 4 of 11": a second number joined on with "/" would
// read as the total, in TRCK and in a TXXX of the same name alike. The frame takes the
// first; the others go to a TXXX of the field's name, apart by ", ". A frame that holds one
// value (UFID, a link) keeps the others so too.
void addFirstAndOthers(ByteVector& frames, const FieldGroup& group, const ByteVector& first) {
    frames.append(first);
    if (group.values.size() > 1) {
        StringList others = group.values;
        others.erase(others.begin());
        frames.append(userTextFrame(utf8(group.name), others.toString(", ")));
    }
}

// Several values of a text frame are joined with "/", as the common taggers write them.
void addGroup(ByteVector& frames, const FieldGroup& group, const TagFields& fields) {
    const FieldMapping* mapping = group.mapping;
    const String joined = group.values.toString("/");
    if (mapping == nullptr)
        return void(frames.append(userTextFrame(utf8(group.name), joined)));
    const String& first = group.values.front();
    switch (mapping->kind) {
    case FrameKind::Text:
        if (!mapping->key.empty())
            frames.append(userTextFrame(utf8(mapping->key), joined));
        return void(frames.append(textFrame(mapping->v23, joined)));
    case FrameKind::UserText:
        return void(frames.append(userTextFrame(utf8(mapping->key), joined)));
    case FrameKind::Date:
        return addDate(frames, group);
    case FrameKind::Comment:
    case FrameKind::Lyrics:
        return void(frames.append(
            languageFrame(mapping->v23, fields.language, group.values.toString("\n"))));
    case FrameKind::Number:
        return addFirstAndOthers(frames, group, textFrame(mapping->v23, first));
    case FrameKind::UniqueId: {
        const ByteVector owner = utf8(mapping->key).data(String::Latin1) + ByteVector(1, '\0');
        return addFirstAndOthers(frames, group,
                                 frame("UFID", owner + first.data(String::UTF8).mid(0, 64)));
    }
    case FrameKind::Url:
        return addFirstAndOthers(frames, group, frame(mapping->v23, first.data(String::Latin1)));
    case FrameKind::Credit:
    case FrameKind::Musician:
        return; // gathered into IPLS
    }
}

void addPeople(ByteVector& frames, const TagFields& fields) {
    if (!fields.credits.isEmpty() || !fields.musicians.isEmpty()) {
        StringList pairs = fields.credits;
        pairs.append(fields.musicians);
        frames.append(peopleFrame(pairs));
    }
}

} // namespace

std::expected<ByteVector, std::string> renderId3v23(const OggTags& tags) {
    const TagFields fields = tagFields(tags);
    ByteVector frames;
    for (std::size_t i = 0; i < fields.groups.size(); ++i) {
        if (i == fields.creditsAt)
            addPeople(frames, fields);
        addGroup(frames, fields.groups[i], fields);
    }
    if (fields.creditsAt >= fields.groups.size())
        addPeople(frames, fields);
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

} // namespace varomel::tags
