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
// its first position says the stream starts, less the codec's delay. Every packet the file
// holds is decoded; only the codec's delay at the start and the encoder's padding at the end
// (what the last position leaves out of the last packet) are dropped. Positions that are
// missing or negative are passed over, as the codecs' own decoders do; where the last page
// gives none, the stream declares no length and all of its audio is kept. More audio than
// the last position declares, beyond the last packet, is kept whole with a note: only less
// fails.
class LinkDecoder {
public:
    LinkDecoder(PacketDecoder& decoder, WavWriter& out, bool checkLength, std::string prefix);

    std::expected<void, std::string> audio(const container::OggPacket& packet);
    // The link's packets have ended: writes out what is still held. `notes` gets a line when
    // the length could not be checked.
    std::expected<void, std::string> finish(std::vector<std::string>& notes);

private:
    void findStart(std::int64_t granule, bool last);
    std::expected<void, std::string> end(std::int64_t lastGranule, std::size_t lastPacketFrames);
    std::expected<void, std::string> write(std::size_t frames);
    std::optional<std::int64_t> declaredAt(std::int64_t granule) const;
    std::uint64_t got(std::uint64_t decoded) const;
    std::string secondsText(double frames) const;
    std::string samplesText(std::uint64_t frames) const;
    std::string framesText(std::int64_t frames) const;
    std::string mismatch(std::uint64_t got, std::int64_t declared) const;
    std::string outOfRange(std::int64_t granule) const;

    PacketDecoder& decoder_;
    WavWriter& out_;
    bool checkLength_;
    std::string prefix_;
    unsigned int channels_;
    std::vector<float> held_;           // audio since the last position, until its end is known
    std::uint64_t decoded_ = 0;         // frames, the codec's delay included
    std::uint64_t written_ = 0;         // frames taken from held_, the dropped ones included
    std::uint64_t dropped_;             // frames of delay at the start, to drop
    std::uint64_t toSkip_;              // of those, the frames not yet dropped
    std::optional<std::int64_t> start_; // the granule position where the stream begins
    std::optional<std::int64_t> lastPosition_; // the last valid position seen
    bool ended_ = false;                       // the last page's position was applied
    std::optional<std::string> overrun_;       // the note on more audio than the positions declare
};

} // namespace varomel::decode
