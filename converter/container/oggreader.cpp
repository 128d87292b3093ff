#include "oggreader.h"

#include <algorithm>

namespace varomel::container {
namespace {

constexpr long readSize = 64 * 1024;
// Far above the largest packet of any encoder, cover art in a comment header included.
constexpr long maxPacketBytes = 64L << 20;

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

} // namespace

OggReader::OggReader(std::istream& in, std::uint64_t offset, std::uint64_t length)
    : in_(in), left_(length), consumed_(offset), end_(offset + length) {
    ogg_sync_init(&sync_);
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
}

OggReader::~OggReader() {
    if (haveStream_)
        ogg_stream_clear(&stream_);
    ogg_sync_clear(&sync_);
}

std::string OggReader::linkPrefix() const {
    return links_ > 1 ? "link " + std::to_string(links_) + " of its chained streams " : "";
}

// Hands libogg more of the data; 0 at its end.
long OggReader::readMore() {
    const long wanted = static_cast<long>(std::min<std::uint64_t>(left_, readSize));
    char* buffer = ogg_sync_buffer(&sync_, wanted);
    in_.read(buffer, wanted);
    const auto got = static_cast<long>(std::max<std::streamsize>(in_.gcount(), 0));
    left_ -= static_cast<std::uint64_t>(got);
    ogg_sync_wrote(&sync_, got);
    return got;
}

// Reads the next whole page into page_; false at the end of the data.
std::expected<bool, std::string> OggReader::readPage() {
    for (;;) {
        const int result = ogg_sync_pageout(&sync_, &page_);
        if (result == 1) {
            consumed_ += static_cast<std::uint64_t>(page_.header_len + page_.body_len);
            lastPageEnds_ = ogg_page_eos(&page_) != 0;
            return true;
        }
        if (result < 0)
            return foreignBytes("is damaged: the bytes after offset " + std::to_string(consumed_) +
                                " are no valid Ogg page (a checksum or header is wrong)");
        if (readMore() > 0)
            continue;
        if (sync_.fill > sync_.returned)
            return foreignBytes("is cut short: its last Ogg page is incomplete or damaged");
        return false;
    }
}

// Bytes that are no page follow the last whole page. After a page that ends its stream they
// are most likely a tag that a tagger appended, and end the data, as long as no page follows
// them; anywhere else they are the `damage` described.
std::expected<bool, std::string> OggReader::foreignBytes(const std::string& damage) {
    if (!lastPageEnds_)
        return std::unexpected(damage);
    for (;;) {
        const int result = ogg_sync_pageout(&sync_, &page_);
        if (result == 1)
            return std::unexpected("is damaged: the bytes after offset " +
                                   std::to_string(consumed_) +
                                   " are no valid Ogg page, though more pages follow them");
        if (result == 0 && readMore() == 0)
            break;
    }
    ogg_sync_reset(&sync_); // what follows is the end of the data
    notes_.push_back("has " + std::to_string(end_ - consumed_) +
                     " bytes after the end of its Ogg stream (offset " + std::to_string(consumed_) +
                     "), no Ogg page but maybe a tag added by another program; they are ignored");
    return false;
}

// Adds page_ to the kept stream. A packet is held whole in memory until it is complete: one
// larger than any codec writes would only make the reader take all the memory it can get.
std::expected<void, std::string> OggReader::pageIntoStream() {
    ogg_stream_pagein(&stream_, &page_);
    if (stream_.body_fill - stream_.body_returned > maxPacketBytes)
        return std::unexpected(linkPrefix() + "is damaged: it holds a packet of more than " +
                               std::to_string(maxPacketBytes >> 20) + " MB");
    return {};
}

// Reads the link's beginning-of-stream pages, which all come before its other pages, and
// keeps the first audio stream among them.
std::expected<void, std::string> OggReader::beginStreams(OggLink& link) {
    bool havePage = true;
    while (havePage && ogg_page_bos(&page_)) {
        ogg_stream_state candidate{};
        ogg_stream_init(&candidate, ogg_page_serialno(&page_));
        ogg_stream_pagein(&candidate, &page_);
        ogg_packet first{};
        const bool whole = ogg_stream_packetpeek(&candidate, &first) == 1;
        const StreamKind kind =
            identifyStream(whole ? std::string_view(reinterpret_cast<const char*>(first.packet),
                                                    static_cast<std::size_t>(first.bytes))
                                 : std::string_view());
        link.streams.push_back(kind.description);
        if (kind.audio && !haveStream_) {
            stream_ = candidate; // takes over the candidate's buffers
            haveStream_ = true;
            link.codec = *kind.audio;
            link.serial = static_cast<std::uint32_t>(ogg_page_serialno(&page_));
        } else {
            ogg_stream_clear(&candidate);
        }
        const auto next = readPage();
        if (!next)
            return std::unexpected(next.error());
        havePage = *next;
    }
    pageWaiting_ = havePage;
    if (!haveStream_)
        return std::unexpected(linkPrefix() + "holds " + joined(link.streams) +
                               ", and no audio that can be converted (Vorbis, Opus, FLAC or "
                               "Speex)");
    return {};
}

std::expected<std::optional<OggLink>, std::string> OggReader::nextLink() {
    if (!pageWaiting_) {
        const auto page = readPage();
        if (!page)
            return std::unexpected(page.error());
        if (!*page) {
            if (links_ == 0)
                return std::unexpected("is not an Ogg stream (it holds no whole page)");
            return std::nullopt;
        }
    }
    pageWaiting_ = false;
    if (!ogg_page_bos(&page_))
        return std::unexpected(links_ == 0 ? "is not an Ogg stream (its first page does not "
                                             "begin a stream)"
                                           : "is damaged: pages follow the end of its stream");
    if (haveStream_)
        ogg_stream_clear(&stream_);
    haveStream_ = false;
    streamEnded_ = false;
    ++links_;
    OggLink link;
    link.number = links_;
    if (auto begun = beginStreams(link); !begun)
        return std::unexpected(begun.error());
    return link;
}

std::expected<std::optional<OggPacket>, std::string> OggReader::nextPacket() {
    for (;;) {
        ogg_packet packet{};
        const int result = haveStream_ ? ogg_stream_packetout(&stream_, &packet) : 0;
        if (result < 0)
            return std::unexpected(linkPrefix() + "is damaged: pages of its audio are missing");
        if (result == 1) {
            streamEnded_ = packet.e_o_s != 0;
            return OggPacket{{reinterpret_cast<const char*>(packet.packet),
                              static_cast<std::size_t>(packet.bytes)},
                             packet.granulepos,
                             packet.e_o_s != 0};
        }
        if (!pageWaiting_) {
            const auto page = readPage();
            if (!page)
                return std::unexpected(page.error());
            pageWaiting_ = *page;
        }
        const bool linkEnds = !pageWaiting_ || ogg_page_bos(&page_);
        if (linkEnds && !streamEnded_)
            return std::unexpected(linkPrefix() +
                                   "is cut short: its audio stream ends without its last page");
        if (linkEnds)
            return std::nullopt;
        pageWaiting_ = false;
        if (ogg_page_serialno(&page_) != stream_.serialno)
            continue;
        if (auto added = pageIntoStream(); !added)
            return std::unexpected(added.error());
    }
}

} // namespace varomel::container
