#include "comments.h"

#include "utf8repair.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace varomel::container {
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
    explicit NoteLines(std::vector<std::string>& out) : out_(out) {}
    NoteLines(const NoteLines&) = delete;
    NoteLines& operator=(const NoteLines&) = delete;
    ~NoteLines() {
        if (count_ > maxNotes)
            out_.push_back(std::to_string(count_ - maxNotes) +
                           " more notes like these are left out");
    }

    void add(std::string line) {
        if (++count_ <= maxNotes)
            out_.push_back(std::move(line));
    }

private:
    std::vector<std::string>& out_;
    std::size_t count_ = 0;
};

// Reads length-prefixed layouts: little-endian in a comment header, big-endian in a picture.
class FieldReader {
public:
    FieldReader(std::string_view data, bool bigEndian) : rest_(data), bigEndian_(bigEndian) {}

    std::optional<std::uint32_t> u32() {
        if (rest_.size() < 4)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t at = bigEndian_ ? i : 3 - i;
            value = (value << 8) | static_cast<unsigned char>(rest_[at]);
        }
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
    bool bigEndian_;
};

std::string asciiUpper(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string utf8Value(std::string_view bytes, const std::string& name, NoteLines& notes) {
    RepairedText text = repairUtf8(bytes);
    if (text.windows1252)
        notes.add("the value of " + name + " is not UTF-8; it was read as Windows-1252 (Latin-1)");
    if (text.nulReplaced)
        notes.add("the value of " + name + " holds NUL bytes; they became U+FFFD");
    return std::move(text.utf8);
}

// Base64 as METADATA_BLOCK_PICTURE carries it; nullopt for anything else.
std::optional<std::string> fromBase64(std::string_view text) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    while (text.ends_with('='))
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string_view::npos)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return bytes;
}

// A FLAC PICTURE block: type, MIME type, description, width, height, depth, colours, data.
std::optional<PictureBlock> parsePictureBlock(std::string_view block) {
    FieldReader reader(block, true);
    const auto type = reader.u32();
    const auto mime = reader.block();
    const auto description = reader.block();
    for (int i = 0; i < 4; ++i)
        if (!reader.u32())
            return std::nullopt;
    const auto data = reader.block();
    if (!type || !mime || !description || !data || data->empty())
        return std::nullopt;
    return PictureBlock{*type, std::string(*mime), repairUtf8(*description).utf8,
                        std::string(*data)};
}

void addPictureComment(std::string_view base64, std::size_t index, Comments& comments,
                       NoteLines& notes) {
    std::optional<PictureBlock> picture;
    if (const auto block = fromBase64(base64))
        picture = parsePictureBlock(*block);
    if (picture)
        comments.pictures.push_back(std::move(*picture));
    else
        notes.add("comment " + std::to_string(index) +
                  " (METADATA_BLOCK_PICTURE) is not a valid picture block and is skipped");
}

void addComment(std::string_view entry, std::size_t index, Comments& comments, NoteLines& notes) {
    if (entry.empty())
        return; // some taggers leave empty entries behind: nothing is lost
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        notes.add("comment " + std::to_string(index) + " has no \"NAME=\" and is skipped");
        return;
    }
    std::string name = repairUtf8(asciiUpper(entry.substr(0, equals))).utf8;
    const std::string_view value = entry.substr(equals + 1);
    if (name == "METADATA_BLOCK_PICTURE")
        addPictureComment(value, index, comments, notes);
    else
        comments.fields.push_back({name, utf8Value(value, name, notes)});
}

// A comment list beyond the limits, or nullopt: the count, or the first comment too large.
std::optional<std::string> beyondLimits(std::string_view data) {
    FieldReader reader(data, false);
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
bool parseCommentList(std::string_view data, Comments& comments, NoteLines& notes) {
    if (const auto refused = beyondLimits(data)) {
        notes.add(*refused + "; the MP3 gets no tags");
        return false;
    }
    FieldReader reader(data, false);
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
        addComment(*entry, i, comments, notes);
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
bool readFlacMetadata(const std::vector<std::string>& blocks, Comments& comments, NoteLines& notes,
                      bool& sawComments) {
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const std::string_view block = blocks[i];
        if (block.size() < 4)
            continue;
        const auto type = static_cast<unsigned char>(block[0]) & 0x7F;
        if (type == 4) {
            if (!parseCommentList(block.substr(4), comments, notes))
                return false;
            sawComments = true;
        } else if (type == 6) {
            if (auto picture = parsePictureBlock(block.substr(4)))
                comments.pictures.push_back(std::move(*picture));
            else
                notes.add("PICTURE block " + std::to_string(i) + " is damaged and is skipped");
        }
    }
    return true;
}

// Older taggers wrote a front cover as COVERART (the image's bytes in base64, often broken
// into lines) and its type as COVERARTMIME, the n-th type for the n-th picture. Each becomes
// a picture, unless one of the same bytes is there already (taggers that write both).
void takeLegacyCovers(Comments& comments, NoteLines& notes) {
    std::vector<std::string> covers;
    std::vector<std::string> types;
    std::erase_if(comments.fields, [&](CommentField& field) {
        if (field.name == "COVERART")
            covers.push_back(std::move(field.value));
        else if (field.name == "COVERARTMIME")
            types.push_back(std::move(field.value));
        else
            return false;
        return true;
    });
    for (std::size_t i = 0; i < covers.size(); ++i) {
        std::erase_if(covers[i], [](char c) { return c == '\n' || c == '\r' || c == ' '; });
        auto data = fromBase64(covers[i]);
        if (!data || data->empty()) {
            notes.add("COVERART " + std::to_string(i + 1) +
                      " is no picture in base64 and is skipped");
            continue;
        }
        if (std::ranges::find(comments.pictures, *data, &PictureBlock::data) !=
            comments.pictures.end())
            continue;
        constexpr std::uint32_t frontCover = 3;
        comments.pictures.push_back(
            {frontCover, i < types.size() ? types[i] : std::string(), {}, std::move(*data)});
    }
}

std::string_view commentSignature(Codec codec) {
    switch (codec) {
    case Codec::Vorbis:
        return "\x03vorbis"sv;
    case Codec::Opus:
        return "OpusTags"sv;
    case Codec::Flac:
    case Codec::Speex:
        break;
    }
    return ""sv;
}

} // namespace

Comments readComments(const AudioHeaders& headers, std::vector<std::string>& out) {
    // Missing comments are a flaw of the tags, not of the audio: the MP3 then has no tags.
    const std::string noComments = "there is no comment header; the MP3 gets no tags";
    NoteLines notes(out);
    Comments comments;
    bool accepted = true;
    if (headers.codec == Codec::Flac) {
        bool sawComments = false;
        accepted = readFlacMetadata(headers.packets, comments, notes, sawComments);
        if (accepted && !sawComments)
            notes.add(noComments);
    } else if (const auto list = commentsAfter(headers.packets, commentSignature(headers.codec))) {
        accepted = parseCommentList(*list, comments, notes);
    } else {
        notes.add(noComments);
    }
    if (!accepted)
        return {};
    takeLegacyCovers(comments, notes);
    return comments;
}

} // namespace varomel::container
