/*
 * Decodes a file's audio into a WavWriter: container::findAudio locates the stream, which goes
 * either to the native FLAC path or to the Ogg path. The Ogg path walks the links of a chain in
 * order. FLAC links go through libFLAC via OggFlacBytes; other codecs go packet by packet through
 * a PacketDecoder and a LinkDecoder. Every path passes its format through begin, which starts the
 * writer on the first link and then demands the same format of every later link. All steps append
 * to one shared notes vector, which decodeWithNotes prints. The writer is finished only after
 * every link has decoded and at least one sample was written.
 */
#include "decodefile.h"

#include "flacdecoder.h"
#include "linkdecoder.h"
#include "oggreader.h"
#include "packetdecoder.h"
#include "source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace varomel::decode {
namespace {

using container::Codec;
using container::OggLink;
using container::OggReader;

// MP3 holds one rate and mono or stereo only; lame refuses more with a message that hides
// the reason, and a chain whose links differ cannot become one MP3. Surround is mixed down to
// stereo, with a note, where its channel order defines how.
std::expected<void, std::string> begin(WavWriter& out, const PcmFormat& format, int link,
                                       std::optional<ChannelOrder> order,
                                       std::vector<std::string>& notes) {
    // A zero rate or channel count is refused here, before the writer or a downmix ever divides by
    // it.
    if (format.rate == 0 || format.channels == 0)
        return std::unexpected("has an audio header without a sample rate or channel count");
    std::optional<Downmix> downmix;
    // A downmix exists only for more than 2 channels with a known order; toStereo gives nullopt
    // above 8, so for example 10 channels reach the refusal below.
    if (format.channels > 2 && order)
        downmix = Downmix::toStereo(format.channels, *order);
    if (format.channels > 2 && !downmix)
        return std::unexpected("has " + std::to_string(format.channels) +
                               " audio channels in no layout with a defined mix down to stereo; "
                               "an MP3 holds at most 2 (mono or stereo)");
    // Only the first link begins the writer and records the downmix note; every later link must
    // equal its format, so it is mixed the same way.
    if (!out.begun()) {
        if (downmix)
            notes.push_back(downmix->description());
        return out.begin(format, std::move(downmix));
    }
    // The whole format is compared. For example, link 1 at 44100 Hz stereo followed by link 2 at
    // 48000 Hz refuses the file, even though link 1's audio was already written to `out`.
    if (out.format() != format)
        return std::unexpected("is a chain of streams that differ: link 1 is " +
                               describe(out.format()) + ", link " + std::to_string(link) + " is " +
                               describe(format) +
                               "; one MP3 cannot hold both, so nothing is converted");
    return {};
}

// Link 1 gets an empty prefix, so a single stream's messages read without a chain reference.
std::string prefixOf(const OggLink& link) {
    return link.number > 1 ? "(link " + std::to_string(link.number) + " of a chain) " : "";
}

// A missing length only adds a note, and so does a surplus: 1300 decoded against 1200 declared
// keeps all 1300. A shortfall fails only with `checkLength`: 1000 against 1200 is refused.
std::expected<void, std::string> lengthCheck(const FlacResult& result,
                                             std::optional<std::uint64_t> declared,
                                             bool checkLength, std::vector<std::string>& notes) {
    if (!declared) {
        notes.push_back("declares no length (neither its STREAMINFO nor its pages give one), "
                        "so its length could not be checked: all " +
                        std::to_string(result.frames) + " samples it holds are kept");
        return {};
    }
    if (result.frames > *declared) {
        notes.push_back("decodes to " + std::to_string(result.frames) + " samples, more than the " +
                        std::to_string(*declared) + " its stream declares: all of them are kept");
        return {};
    }
    if (!checkLength || result.frames == *declared)
        return {};
    return std::unexpected("decodes to " + std::to_string(result.frames) +
                           " samples but its stream declares " + std::to_string(*declared) +
                           ": part of its audio is missing or damaged");
}

// FLAC links are routed to decodeOggFlac before this is reached, so the nullptr is never
// dereferenced by decodePackets.
std::unique_ptr<PacketDecoder> packetDecoder(Codec codec) {
    switch (codec) {
    case Codec::Vorbis:
        return makeVorbisDecoder();
    case Codec::Opus:
        return makeOpusDecoder();
    case Codec::Speex:
        return makeSpeexDecoder();
    case Codec::Flac:
        break;
    }
    return nullptr;
}

// The MP3 takes the tags of a chain's first link (see the tag step): a later link that
// carries other tags loses them, and says so.
class ChainTags {
public:
    // The comparison needs link 1's comments first. If link 1 never reached its second header,
    // `first_` stays empty and later links are not compared.
    void see(const OggLink& link, std::string_view comments, std::vector<std::string>& notes) {
        if (link.number == 1) {
            first_ = comments;
        } else if (first_ && comments != *first_) {
            notes.push_back(prefixOf(link) + "carries tags other than the first link's: the "
                                             "tags of this part of the chain were left out");
        }
    }

private:
    std::optional<std::string> first_;
};

// Header packets are fed to the decoder until one is not a header. That packet begins the writer
// and the LinkDecoder, and is then decoded as the first audio, like every packet after it. A null
// packet ends the link.
std::expected<void, std::string> decodePackets(OggReader& reader, const OggLink& link,
                                               WavWriter& out, bool checkLength,
                                               std::vector<std::string>& notes,
                                               ChainTags& chainTags) {
    const auto decoder = packetDecoder(link.codec);
    const std::string prefix = prefixOf(link);
    std::optional<LinkDecoder> audio; // set once the headers are complete
    int headers = 0;
    for (;;) {
        const auto packet = reader.nextPacket();
        if (!packet)
            return std::unexpected(packet.error());
        // A null packet is the link's end; before any audio it means the link held only headers.
        if (!*packet && !audio)
            return std::unexpected(prefix + "ends within its " + codecName(link.codec) +
                                   " headers: it holds no audio");
        if (!*packet)
            return audio->finish(notes);
        if (!audio) {
            const auto header = decoder->header((*packet)->bytes);
            if (!header)
                return std::unexpected(prefix + header.error());
            // A true result means the packet was consumed as a header; the second header counts as
            // the comments for every codec here.
            if (*header) {
                if (++headers == 2) // the comments, in each of the codecs
                    chainTags.see(link, (*packet)->bytes, notes);
                continue;
            }
            // The format and channel order are known only after the last header, so begin runs
            // here, once per link.
            if (auto begun =
                    begin(out, decoder->format(), link.number, decoder->channelOrder(), notes);
                !begun)
                return begun;
            // The non-header packet that triggered this falls through to the audio call below, so
            // it is not lost.
            audio.emplace(*decoder, out, checkLength, prefix);
        }
        if (auto decoded = audio->audio(**packet); !decoded)
            return decoded;
    }
}

// Ogg FLAC is native FLAC cut into packets: the first packet holds "fLaC" and STREAMINFO
// after a 9-byte mapping header, the others a metadata block or a frame each. This gives
// libFLAC those bytes as one native stream, packet by packet.
class OggFlacBytes {
public:
    explicit OggFlacBytes(OggReader& reader) : reader_(reader) {}

    // Refills `chunk_` from the next packet only when the previous one is used up, then copies as
    // much as fits. For example, with `size` 4096 and a 100-byte chunk of which 30 are used, 70
    // bytes are copied. The next call fetches a new packet. It returns 0 at the end of the link,
    // which libFLAC takes as end of stream.
    std::expected<std::size_t, std::string> read(char* to, std::size_t size) {
        while (used_ == chunk_.size()) {
            const auto packet = reader_.nextPacket();
            if (!packet)
                return std::unexpected(packet.error());
            if (!*packet)
                return 0;
            const std::string_view bytes = (*packet)->bytes;
            // Only the first packet loses the 9-byte mapping header; the min keeps a packet
            // shorter than that from throwing in substr.
            chunk_.assign(bytes.substr(first_ ? std::min(mappingHeader, bytes.size()) : 0));
            first_ = false;
            used_ = 0;
            // The highest granule over all packets feeds atLeast; only a packet flagged as the
            // link's last sets the declared end.
            lastGranule_ = std::max(lastGranule_, (*packet)->granule);
            if ((*packet)->last)
                endGranule_ = (*packet)->granule;
        }
        const std::size_t n = std::min(size, chunk_.size() - used_);
        std::memcpy(to, chunk_.data() + used_, n);
        used_ += n;
        return n;
    }

    // The length the last page declares, for streams whose STREAMINFO leaves it out.
    std::optional<std::uint64_t> declared() const {
        // A value of -1 means no packet flagged as last was seen.
        if (endGranule_ < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(endGranule_);
    }
    // Without it, the highest position on the other pages: a length the audio must reach.
    std::uint64_t atLeast() const {
        // The max maps the -1 start value to 0, so a stream with no positions demands nothing.
        return static_cast<std::uint64_t>(std::max<std::int64_t>(lastGranule_, 0));
    }

private:
    static constexpr std::size_t mappingHeader = 9;
    OggReader& reader_;
    std::string chunk_;
    std::size_t used_ = 0;
    bool first_ = true;
    std::int64_t lastGranule_ = -1;
    std::int64_t endGranule_ = -1;
};

std::expected<void, std::string> decodeOggFlac(OggReader& reader, const OggLink& link,
                                               WavWriter& out, bool checkLength,
                                               std::vector<std::string>& notes) {
    OggFlacBytes source(reader);
    const auto result =
        decodeFlac([&](char* to, std::size_t size) { return source.read(to, size); }, out,
                   [&](const PcmFormat& format) {
                       // FLAC carries channels in WAV order, which picks the downmix table.
                       return begin(out, format, link.number, ChannelOrder::Wave, notes);
                   });
    if (!result)
        return std::unexpected(prefixOf(link) + result.error());
    // STREAMINFO's length wins; the last page's position serves only when STREAMINFO leaves it
    // out.
    auto declared = result->declared ? result->declared : source.declared();
    if (!declared && checkLength && result->frames < source.atLeast())
        declared = source.atLeast(); // fails the check below, naming both lengths
    // The notes are gathered apart so that each can carry the link prefix before joining `notes`.
    std::vector<std::string> linkNotes;
    if (auto checked = lengthCheck(*result, declared, checkLength, linkNotes); !checked)
        return std::unexpected(prefixOf(link) + checked.error());
    for (const std::string& note : linkNotes)
        notes.push_back(prefixOf(link) + note);
    return {};
}

std::expected<void, std::string> decodeOgg(std::istream& in, const container::Source& source,
                                           WavWriter& out, bool checkLength,
                                           std::vector<std::string>& notes) {
    OggReader reader(in, source.offset, source.length);
    ChainTags chainTags;
    for (;;) {
        const auto link = reader.nextLink();
        if (!link)
            return std::unexpected(link.error());
        if (!*link) {
            // The reader's own notes are added only when every link decoded; a failed link returns
            // without them.
            notes.insert(notes.end(), reader.notes().begin(), reader.notes().end());
            return {};
        }
        // FLAC links skip chainTags, so their tags are never compared with the first link's.
        const auto decoded =
            (*link)->codec == Codec::Flac
                ? decodeOggFlac(reader, **link, out, checkLength, notes)
                : decodePackets(reader, **link, out, checkLength, notes, chainTags);
        if (!decoded)
            return decoded;
    }
}

std::expected<void, std::string> decodeNativeFlac(std::istream& in, const container::Source& source,
                                                  WavWriter& out, bool checkLength,
                                                  std::vector<std::string>& notes) {
    // Clears any end or fail state that findAudio may have left, so that the seek and the reads
    // work.
    in.clear();
    in.seekg(static_cast<std::streamoff>(source.offset));
    std::uint64_t left = source.length;
    const FlacBytes bytes = [&](char* to,
                                std::size_t size) -> std::expected<std::size_t, std::string> {
        // Reads are capped by `left`, so bytes past the stream's length never reach libFLAC. Once
        // `left` is 0, each read gives 0, which ends the stream.
        in.read(to, static_cast<std::streamsize>(std::min<std::uint64_t>(size, left)));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
        left -= got;
        return got;
    };
    const auto result = decodeFlac(bytes, out, [&](const PcmFormat& f) {
        return begin(out, f, 1, ChannelOrder::Wave, notes);
    });
    if (!result)
        return std::unexpected(result.error());
    return lengthCheck(*result, result->declared, checkLength, notes);
}

} // namespace

std::expected<void, std::string> decodeFile(const std::filesystem::path& file, WavWriter& out,
                                            bool checkLength, std::vector<std::string>& notes) {
    std::ifstream in(file, std::ios::binary);
    // The errno comes from the failed open and is read before any other call can change it.
    if (!in)
        return std::unexpected(std::string("cannot be opened: ") + std::strerror(errno));
    const auto source = container::findAudio(in);
    if (!source)
        return std::unexpected(source.error());
    const auto decoded = source->container == container::Container::Flac
                             ? decodeNativeFlac(in, *source, out, checkLength, notes)
                             : decodeOgg(in, *source, out, checkLength, notes);
    if (!decoded)
        return decoded;
    // An MP3 of silence would pass for a conversion.
    if (out.frames() == 0)
        return std::unexpected("holds no audio: it decodes to 0 samples");
    // Finishing the writer comes last, once the sample count is final.
    return out.finish();
}

namespace {

std::expected<Decoded, std::string> decodeWithNotes(const char* input, WavWriter& writer,
                                                    bool checkLength, bool showNotes) {
    std::vector<std::string> notes;
    auto decoded = decodeFile(input, writer, checkLength, notes);
    // Notes print before the result is checked, so a refused file still shows what was passed
    // over. With `showNotes` false, the loop walks an empty vector.
    for (const std::string& note : showNotes ? notes : std::vector<std::string>{})
        std::cerr << "varomel-decode: " << input << ' ' << note << '\n';
    if (!decoded)
        return std::unexpected(decoded.error());
    // The format and count come from the writer, so they are what begin accepted and what was
    // written.
    return Decoded{writer.format(), writer.frames()};
}

} // namespace

std::expected<Decoded, std::string> decodeWithNotes(const char* input, std::FILE* out,
                                                    bool checkLength) {
    WavWriter writer(out);
    return decodeWithNotes(input, writer, checkLength, true);
}

std::expected<Decoded, std::string> decodeWithNotes(const char* input, PcmOutput& out,
                                                    bool checkLength, bool showNotes) {
    WavWriter writer(out);
    return decodeWithNotes(input, writer, checkLength, showNotes);
}

void reportDecodeFailure(const char* input, const std::string& reason) {
    // Same prefix and layout as the notes, so a caller reading stderr sees one kind of line.
    std::cerr << "varomel-decode: " << input << ' ' << reason << '\n';
}

} // namespace varomel::decode
