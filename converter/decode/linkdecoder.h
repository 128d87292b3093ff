#pragma once

#include "oggreader.h"
#include "packetdecoder.h"
#include "wavwriter.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace varomel::decode {

// Decodes the audio packets of one Vorbis, Opus or Speex stream into `out` and checks that
// their length is the one the stream declares: its last granule position, counted from where
// its first page says the stream starts, less the codec's delay. Every packet the file holds
// is decoded; only the codec's delay at the start and the encoder's padding at the end (what
// the last granule position leaves out) are dropped.
class LinkDecoder {
public:
    LinkDecoder(PacketDecoder& decoder, WavWriter& out, bool checkLength, std::string prefix);

    std::expected<void, std::string> audio(const container::OggPacket& packet);

private:
    void findStart(const container::OggPacket& packet);
    std::expected<void, std::string> end(std::int64_t lastGranule);
    std::expected<void, std::string> flush();
    std::string mismatch(std::uint64_t got, std::int64_t declared) const;

    PacketDecoder& decoder_;
    WavWriter& out_;
    bool checkLength_;
    std::string prefix_;
    unsigned int channels_;
    std::vector<std::int16_t> pending_; // the current page's audio, until its end is known
    std::uint64_t decoded_ = 0;         // frames, the codec's delay included
    std::uint64_t dropped_;             // frames of delay at the start, to drop
    std::uint64_t toSkip_;              // of those, the frames not yet dropped
    std::optional<std::int64_t> start_; // the granule position where the stream begins
};

} // namespace varomel::decode
