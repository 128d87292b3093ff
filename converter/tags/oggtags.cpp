#include "oggtags.h"

#include "utf8repair.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <taglib/flacpicture.h>
#include <taglib/oggfile.h>

namespace varomel::tags {
namespace {

using namespace std::string_view_literals;

// Gives access to the raw packets of any Ogg file; the tags are parsed here rather than by
// TagLib's XiphComment, which drops bad comments and pictures without a word.
class OggPackets : public TagLib::Ogg::File {
public:
    explicit OggPackets(const std::filesystem::path& file) : TagLib::Ogg::File(file.c_str()) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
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

TagLib::String utf8Value(std::string_view bytes, std::string_view name, std::ostream& notes) {
    const RepairedText text = repairUtf8(bytes);
    if (text.repaired)
        notes << "the value of " << name << " is not valid UTF-8; its bad bytes became U+FFFD\n";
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
                       std::ostream& notes) {
    const TagLib::ByteVector block =
        TagLib::ByteVector::fromBase64(TagLib::ByteVector(base64.data(), base64.size()));
    std::optional<Picture> picture;
    if (!block.isEmpty())
        picture = parsePictureBlock(block);
    if (picture)
        tags.pictures.push_back(std::move(*picture));
    else
        notes << "comment " << index << " (METADATA_BLOCK_PICTURE) is not a valid picture "
              << "block and is skipped\n";
}

void addComment(std::string_view entry, std::size_t index, OggTags& tags, std::ostream& notes) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        notes << "comment " << index << " has no \"NAME=\" and is skipped\n";
        return;
    }
    const std::string name = repairUtf8(asciiUpper(entry.substr(0, equals))).utf8;
    const std::string_view value = entry.substr(equals + 1);
    if (name == "METADATA_BLOCK_PICTURE")
        addPictureComment(value, index, tags, notes);
    else
        tags.fields.push_back({name, utf8Value(value, name, notes)});
}

// The comment list: a vendor string, a count, then that many length-prefixed entries.
void parseCommentList(std::string_view data, OggTags& tags, std::ostream& notes) {
    CommentReader reader(data);
    const auto vendor = reader.block();
    const auto count = reader.u32();
    if (!vendor || !count) {
        notes << "the comment header is damaged; no comments are copied\n";
        return;
    }
    for (std::uint32_t i = 1; i <= *count; ++i) {
        const auto entry = reader.block();
        if (!entry) {
            notes << "the comment header ends after " << i - 1 << " of " << *count << " comments\n";
            return;
        }
        addComment(*entry, i, tags, notes);
    }
}

std::string_view view(const TagLib::ByteVector& bytes) {
    return {bytes.data(), bytes.size()};
}

// Vorbis and Opus keep their comments in the second packet, after a fixed signature.
std::optional<std::string_view> commentsAfter(const TagLib::ByteVector& packet,
                                              std::string_view signature) {
    if (!view(packet).starts_with(signature))
        return std::nullopt;
    return view(packet).substr(signature.size());
}

// Ogg FLAC keeps one metadata block per packet after the first: the comments are block type 4;
// pictures may also come as native PICTURE blocks (type 6).
bool readFlacMetadata(OggPackets& ogg, OggTags& tags, std::ostream& notes) {
    constexpr unsigned int maxBlocks = 1024; // guards against a last-block flag never set
    bool sawComments = false;
    for (unsigned int i = 1; i < maxBlocks; ++i) {
        const TagLib::ByteVector block = ogg.packet(i);
        if (block.size() < 4)
            break;
        const auto type = static_cast<unsigned char>(block[0]) & 0x7F;
        if (type == 4) {
            parseCommentList(view(block).substr(4), tags, notes);
            sawComments = true;
        } else if (type == 6) {
            if (auto picture = parsePictureBlock(block.mid(4)))
                tags.pictures.push_back(std::move(*picture));
            else
                notes << "PICTURE block " << i << " is damaged and is skipped\n";
        }
        if (static_cast<unsigned char>(block[0]) & 0x80)
            break;
    }
    return sawComments;
}

} // namespace

std::expected<OggTags, std::string> readOggTags(const std::filesystem::path& file, OggAudio codec,
                                                std::ostream& notes) {
    OggPackets ogg(file);
    if (!ogg.isOpen())
        return std::unexpected("cannot be opened for reading");
    // Missing comments are a flaw of the tags, not of the audio: the MP3 then has no tags.
    constexpr std::string_view noComments = "there is no comment header; the MP3 gets no tags\n";
    OggTags tags;
    if (codec == OggAudio::Flac) {
        if (!readFlacMetadata(ogg, tags, notes))
            notes << noComments;
        return tags;
    }
    const auto signature = codec == OggAudio::Vorbis ? "\x03vorbis"sv : "OpusTags"sv;
    const TagLib::ByteVector packet = ogg.packet(1);
    if (const auto comments = commentsAfter(packet, signature))
        parseCommentList(*comments, tags, notes);
    else
        notes << noComments;
    return tags;
}

} // namespace varomel::tags
