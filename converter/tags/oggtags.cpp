#include "oggtags.h"

#include "utf8repair.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <taglib/flacpicture.h>

namespace varomel::tags {
namespace {

using namespace std::string_view_literals;

// Limits far above any real file; a header beyond them is built to make the tools slow or
// large, and its tags are refused as a whole (the audio still converts).
constexpr std::uint32_t maxComments = 100'000;
constexpr std::size_t maxCommentBytes = 16u << 20; // a picture comment of a 12 MB cover fits
// Notes past this many are only counted: a header of thousands of bad comments must not
// turn into megabytes of messages.
constexpr std::size_t maxNotes = 20;

class NoteLines {
public:
    explicit NoteLines(std::ostream& out) : out_(out) {}
    NoteLines(const NoteLines&) = delete;
    NoteLines& operator=(const NoteLines&) = delete;
    ~NoteLines() {
        if (count_ > maxNotes)
            out_ << count_ - maxNotes << " more notes like these are left out\n";
    }

    // Takes one line, without its newline.
    void add(const std::string& line) {
        if (++count_ <= maxNotes)
            out_ << line << '\n';
    }

private:
    std::ostream& out_;
    std::size_t count_ = 0;
};

// Reads the little-endian length-prefixed layout of a comment header.
class CommentReader {
public:
    explicit CommentReader(std::string_view data) : rest_(data) {}

    std::optional<std::uint32_t> u32() {
        if (rest_.size() < 4)
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)]);
        rest_.remove_prefix(4);
        return value;
    }

    std::optional<std::string_view> block() {
        const auto length = u32();
        if (!length || *length > rest_.size())
            return std::nullopt;
        const std::string_view bytes = rest_.substr(0, *length);
        rest_.remove_prefix(*length);
        return bytes;
    }

private:
    std::string_view rest_;
};

std::string asciiUpper(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

TagLib::String utf8Value(std::string_view bytes, std::string_view name, NoteLines& notes) {
    const RepairedText text = repairUtf8(bytes);
    if (text.windows1252)
        notes.add("the value of " + std::string(name) +
                  " is not UTF-8; it was read as Windows-1252 (Latin-1)");
    if (text.nulReplaced)
        notes.add("the value of " + std::string(name) + " holds NUL bytes; they became U+FFFD");
    return TagLib::String(text.utf8, TagLib::String::UTF8);
}

std::optional<Picture> parsePictureBlock(const TagLib::ByteVector& block) {
    TagLib::FLAC::Picture parsed;
    if (!parsed.parse(block) || parsed.data().isEmpty())
        return std::nullopt;
    return Picture{static_cast<unsigned int>(parsed.type()), parsed.mimeType(),
                   parsed.description(), parsed.data()};
}

void addPictureComment(std::string_view base64, std::size_t index, OggTags& tags,
                       NoteLines& notes) {
    const TagLib::ByteVector block =
        TagLib::ByteVector::fromBase64(TagLib::ByteVector(base64.data(), base64.size()));
    std::optional<Picture> picture;
    if (!block.isEmpty())
        picture = parsePictureBlock(block);
    if (picture)
        tags.pictures.push_back(std::move(*picture));
    else
        notes.add("comment " + std::to_string(index) +
                  " (METADATA_BLOCK_PICTURE) is not a valid picture block and is skipped");
}

void addComment(std::string_view entry, std::size_t index, OggTags& tags, NoteLines& notes) {
    if (entry.empty())
        return; // some taggers leave empty entries behind: nothing is lost
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        notes.add("comment " + std::to_string(index) + " has no \"NAME=\" and is skipped");
        return;
    }
    const std::string name = repairUtf8(asciiUpper(entry.substr(0, equals))).utf8;
    const std::string_view value = entry.substr(equals + 1);
    if (name == "METADATA_BLOCK_PICTURE")
        addPictureComment(value, index, tags, notes);
    else
        tags.fields.push_back({name, utf8Value(value, name, notes)});
}

// A comment list beyond the limits, or nullopt: the count, or the first comment too large.
std::optional<std::string> beyondLimits(std::string_view data) {
    CommentReader reader(data);
    const auto vendor = reader.block();
    const auto count = reader.u32();
    if (!vendor || !count)
        return std::nullopt;
    if (*count > maxComments)
        return "the comment header holds " + std::to_string(*count) + " comments, more than the " +
               std::to_string(maxComments) + " that are copied";
    for (std::uint32_t i = 1; i <= *count; ++i) {
        const auto entry = reader.block();
        if (!entry)
            break;
        if (entry->size() > maxCommentBytes)
            return "comment " + std::to_string(i) + " holds " + std::to_string(entry->size()) +
                   " bytes, more than the " + std::to_string(maxCommentBytes) +
                   " a comment may have to be copied";
    }
    return std::nullopt;
}

// The comment list: a vendor string, a count, then that many length-prefixed entries.
// Returns false when the list is beyond the limits and the file's tags are refused.
bool parseCommentList(std::string_view data, OggTags& tags, NoteLines& notes) {
    if (const auto refused = beyondLimits(data)) {
        notes.add(*refused + "; the MP3 gets no tags");
        return false;
    }
    CommentReader reader(data);
    const auto vendor = reader.block();
    const auto count = reader.u32();
    if (!vendor || !count) {
        notes.add("the comment header is damaged; no comments are copied");
        return true;
    }
    for (std::uint32_t i = 1; i <= *count; ++i) {
        const auto entry = reader.block();
        if (!entry) {
            notes.add("the comment header ends after " + std::to_string(i - 1) + " of " +
                      std::to_string(*count) + " comments");
            return true;
        }
        addComment(*entry, i, tags, notes);
    }
    return true;
}

// Vorbis and Opus keep their comments in the second packet, after a fixed signature; Speex
// keeps them there without one.
std::optional<std::string_view> commentsAfter(const std::vector<std::string>& packets,
                                              std::string_view signature) {
    if (packets.size() < 2 || !packets[1].starts_with(signature))
        return std::nullopt;
    return std::string_view(packets[1]).substr(signature.size());
}

// FLAC keeps one metadata block per packet after the first: the comments are block type 4;
// pictures come as PICTURE blocks (type 6).
// Returns false when the file's tags are refused.
bool readFlacMetadata(const std::vector<std::string>& blocks, OggTags& tags, NoteLines& notes,
                      bool& sawComments) {
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const std::string_view block = blocks[i];
        if (block.size() < 4)
            continue;
        const auto type = static_cast<unsigned char>(block[0]) & 0x7F;
        if (type == 4) {
            if (!parseCommentList(block.substr(4), tags, notes))
                return false;
            sawComments = true;
        } else if (type == 6) {
            if (auto picture = parsePictureBlock(TagLib::ByteVector(
                    block.data() + 4, static_cast<unsigned int>(block.size() - 4))))
                tags.pictures.push_back(std::move(*picture));
            else
                notes.add("PICTURE block " + std::to_string(i) + " is damaged and is skipped");
        }
    }
    return true;
}

std::string_view commentSignature(container::Codec codec) {
    switch (codec) {
    case container::Codec::Vorbis:
        return "\x03vorbis"sv;
    case container::Codec::Opus:
        return "OpusTags"sv;
    case container::Codec::Flac:
    case container::Codec::Speex:
        break;
    }
    return ""sv;
}

} // namespace

OggTags readTags(const container::AudioHeaders& headers, std::ostream& out) {
    // Missing comments are a flaw of the tags, not of the audio: the MP3 then has no tags.
    const std::string noComments = "there is no comment header; the MP3 gets no tags";
    NoteLines notes(out);
    OggTags tags;
    bool accepted = true;
    if (headers.codec == container::Codec::Flac) {
        bool sawComments = false;
        accepted = readFlacMetadata(headers.packets, tags, notes, sawComments);
        if (accepted && !sawComments)
            notes.add(noComments);
    } else if (const auto comments =
                   commentsAfter(headers.packets, commentSignature(headers.codec))) {
        accepted = parseCommentList(*comments, tags, notes);
    } else {
        notes.add(noComments);
    }
    return accepted ? tags : OggTags{};
}

} // namespace varomel::tags
