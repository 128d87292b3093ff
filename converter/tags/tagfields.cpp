#include "tagfields.h"

#include "loudness.h"

#include <algorithm>
#include <unordered_map>

namespace varomel::tags {
namespace {

using TagLib::String;
using TagLib::StringList;

// Each name is looked up in an index: a header may hold many thousands of distinct names.
std::vector<FieldGroup> groupByName(const std::vector<Field>& fields) {
    std::vector<FieldGroup> groups;
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(fields.size());
    for (const Field& field : fields) {
        const auto [at, added] = index.try_emplace(field.name, groups.size());
        if (added)
            groups.push_back({field.name, StringList(), nullptr});
        groups[at->second].values.append(field.value);
    }
    return groups;
}

std::vector<FieldGroup>::iterator findGroup(std::vector<FieldGroup>& groups,
                                            std::string_view name) {
    return std::ranges::find(groups, name, &FieldGroup::name);
}

// ID3 has no frame of its own for a total: TRCK and TPOS read "n/total". A total without a
// number is left alone and ends up in a TXXX frame.
void foldTotalInto(std::vector<FieldGroup>& groups, std::string_view numberField,
                   std::initializer_list<std::string_view> totalFields) {
    const auto number = findGroup(groups, numberField);
    if (number == groups.end())
        return;
    for (const std::string_view totalField : totalFields) {
        const auto total = findGroup(groups, totalField);
        if (total == groups.end())
            continue;
        // The first number is the track's own; a second one holds no "of total".
        const String totalValue = total->values.front();
        String& value = number->values.front();
        if (!value.isEmpty() && value.find("/") < 0 && !totalValue.isEmpty())
            value += "/" + totalValue;
        groups.erase(total);
        return;
    }
}

// Players level Opus files by R128_TRACK_GAIN and R128_ALBUM_GAIN, MP3 players by
// ReplayGain: the one becomes the other, unless the file has ReplayGain of its own. A gain
// that is no number stays as it is, in a TXXX frame of its name.
void r128AsReplayGain(std::vector<FieldGroup>& groups) {
    for (const auto& [r128, replayGain] : {std::pair{"R128_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN"},
                                           std::pair{"R128_ALBUM_GAIN", "REPLAYGAIN_ALBUM_GAIN"}}) {
        const auto from = findGroup(groups, r128);
        if (from == groups.end() || findGroup(groups, replayGain) != groups.end())
            continue;
        const auto gain = replayGainOfR128(from->values.front().to8Bit(true));
        if (!gain)
            continue;
        from->name = replayGain;
        from->values = StringList(String(*gain, String::UTF8));
    }
}

// "Name (instrument)", as taggers write a performer into a Vorbis comment.
std::pair<String, String> instrumentAndName(const String& value) {
    const int open = value.rfind(" (");
    if (open > 0 && value.size() > 3 && value.substr(value.size() - 1) == ")") {
        const auto at = static_cast<unsigned int>(open);
        return {value.substr(at + 2, value.size() - at - 3), value.substr(0, at)};
    }
    return {"performer", value};
}

// An ISO 639-2 code as LANGUAGE holds it ("deu"), or ID3's habit, English.
TagLib::ByteVector languageOf(const std::vector<FieldGroup>& groups) {
    const auto language = std::ranges::find(groups, "LANGUAGE", &FieldGroup::name);
    if (language != groups.end()) {
        std::string code = language->values.front().to8Bit(true);
        if (code.size() == 3 && std::ranges::all_of(code, [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            })) {
            std::ranges::transform(code, code.begin(), [](char c) { return c | 0x20; });
            return TagLib::ByteVector(code.data(), 3);
        }
    }
    return TagLib::ByteVector("eng", 3);
}

void addPeople(TagFields& fields, const FieldGroup& group) {
    const bool credit = group.mapping->kind == FrameKind::Credit;
    if (fields.credits.isEmpty() && fields.musicians.isEmpty())
        fields.creditsAt = fields.groups.size();
    for (const String& value : group.values) {
        if (credit) {
            fields.credits.append(String(std::string(group.mapping->key), String::UTF8));
            fields.credits.append(value);
        } else {
            const auto [instrument, name] = instrumentAndName(value);
            fields.musicians.append(instrument);
            fields.musicians.append(name);
        }
    }
}

} // namespace

TagFields tagFields(const OggTags& tags) {
    std::vector<FieldGroup> groups = groupByName(tags.fields);
    foldTotalInto(groups, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"});
    foldTotalInto(groups, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"});
    r128AsReplayGain(groups);
    FieldNames names;
    for (const FieldGroup& group : groups)
        names.insert(group.name);
    TagFields fields;
    fields.language = languageOf(groups);
    for (FieldGroup& group : groups)
        group.mapping = mappingOf(group.name, names);
    for (FieldGroup& group : groups) { // `names` views the names: moved only once mapped
        const bool people = group.mapping && (group.mapping->kind == FrameKind::Credit ||
                                              group.mapping->kind == FrameKind::Musician);
        if (people)
            addPeople(fields, group);
        else
            fields.groups.push_back(std::move(group));
    }
    return fields;
}

} // namespace varomel::tags
