#pragma once

#include "streamkind.h"

#include <cstdint>
#include <expected>
#include <istream>
#include <ogg/ogg.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varomel::container {

// One packet of the stream being read; `bytes` stays valid until the next call.
struct OggPacket {
    std::string_view bytes;
    std::int64_t granule = -1; // set on the last packet that ends on a page
    bool last = false;         // the stream's end-of-stream packet
};

// The beginning of a link: the streams it multiplexes, and the audio stream picked from them.
struct OggLink {
    int number = 1;                   // links of a chained file count from 1
    std::vector<std::string> streams; // what each stream holds, in the file's order
    Codec codec = Codec::Vorbis;
    std::uint32_t serial = 0; // the audio stream's serial number
};

// Reads an Ogg stream page by page. A file may chain several links one after the other, and
// each link may multiplex several logical streams (video, subtitles, an index); the reader
// keeps the first audio stream of each link and skips the rest. Damaged pages, a gap in the
// kept stream and a cut-off end are errors: nothing is dropped without a word. Bytes after a
// whole page that ends a stream (an ID3v1 or APE tag some taggers append) end the data, with
// a note; the same bytes anywhere else are damage.
class OggReader {
public:
    OggReader(std::istream& in, std::uint64_t offset, std::uint64_t length);
    ~OggReader();
    OggReader(const OggReader&) = delete;
    OggReader& operator=(const OggReader&) = delete;

    // Starts the next link and picks its audio stream; nullopt once the data has ended.
    // The stream's first packet is the first that nextPacket() returns.
    std::expected<std::optional<OggLink>, std::string> nextLink();
    // The next packet of the picked stream; nullopt at the end of the link.
    std::expected<std::optional<OggPacket>, std::string> nextPacket();
    // What was passed over without failing, a line each (the bytes after the last page).
    const std::vector<std::string>& notes() const { return notes_; }

private:
    std::expected<bool, std::string> readPage();
    long readMore();
    std::expected<bool, std::string> foreignBytes(const std::string& damage);
    std::expected<void, std::string> pageIntoStream();
    std::expected<void, std::string> beginStreams(OggLink& link);
    std::string linkPrefix() const;

    std::istream& in_;
    std::uint64_t left_;
    std::uint64_t consumed_;    // where in the file the last whole page ends
    std::uint64_t end_;         // where the data ends
    bool lastPageEnds_ = false; // the last whole page read ends its stream
    std::vector<std::string> notes_;
    ogg_sync_state sync_{};
    ogg_stream_state stream_{};
    bool haveStream_ = false;
    bool streamEnded_ = false;
    ogg_page page_{};
    bool pageWaiting_ = false; // page_ was read but belongs to what comes next
    int links_ = 0;
};

} // namespace varomel::container
