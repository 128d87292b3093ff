/*
 * Reads the header of an MPEG Layer III frame and measures the frame, and computes the CRC-16 that
 * the LAME header uses. readMpegFrame takes the first four bytes and rejects a bad sync, a layer
 * other than III, a reserved version or rate, and a free-format or invalid bit rate. It then
 * derives the rate, the kbps through kbpsOf and the size through frameSize plus the padding bit,
 * and refuses a frame longer than the bytes given.
 */
#include "mpegframe.h"

namespace varomel::convert {
namespace {

constexpr std::array<unsigned int, 15> mpeg1Kbps{0,   32,  40,  48,  56,  64,  80, 96,
                                                 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<unsigned int, 15> mpeg2Kbps{0,  8,  16, 24,  32,  40,  48, 56,
                                                 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<unsigned int, 3> mpeg1Rates{44100, 48000, 32000};

} // namespace

unsigned int kbpsOf(unsigned int versionBits, unsigned int index) {
    // Index 0 (free format) and index 15 give 0, which readMpegFrame treats as no frame.
    if (index == 0 || index >= mpeg1Kbps.size())
        return 0;
    return versionBits == 3 ? mpeg1Kbps[index] : mpeg2Kbps[index];
}

std::size_t frameSize(unsigned int versionBits, unsigned int kbps, unsigned int rate) {
    // MPEG-1 has 1152 samples per frame and MPEG-2 or 2.5 has 576, hence half the factor. For
    // example, 128 kbps at 44100 gives 18432000/44100, which is 417 after integer division, or 418
    // with the padding bit.
    const std::size_t perKbps = versionBits == 3 ? 144000 : 72000;
    return perKbps * kbps / rate;
}

std::uint16_t crc16(std::string_view bytes, std::uint16_t crc) {
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::optional<MpegFrame> readMpegFrame(std::string_view bytes) {
    if (bytes.size() < 4)
        return std::nullopt;
    MpegFrame frame;
    for (std::size_t i = 0; i < 4; ++i)
        frame.header[i] = static_cast<unsigned char>(bytes[i]);
    const auto& h = frame.header;
    const bool sync = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0;
    frame.versionBits = (h[1] >> 3) & 3;
    const bool layer3 = ((h[1] >> 1) & 3) == 1;
    frame.bitrateIndex = h[2] >> 4;
    frame.rateIndex = (h[2] >> 2) & 3;
    frame.mode = h[3] >> 6;
    // Version bits 1 and rate index 3 are reserved values.
    if (!sync || !layer3 || frame.versionBits == 1 || frame.rateIndex == 3)
        return std::nullopt;
    // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: rate index 0 gives 44100, 22050
    // or 11025.
    const unsigned int divisor = frame.versionBits == 3 ? 1 : frame.versionBits == 2 ? 2 : 4;
    frame.rate = mpeg1Rates[frame.rateIndex] / divisor;
    frame.kbps = kbpsOf(frame.versionBits, frame.bitrateIndex);
    if (frame.kbps == 0)
        return std::nullopt;
    frame.size = frameSize(frame.versionBits, frame.kbps, frame.rate) + ((h[2] >> 1) & 1);
    if (frame.size > bytes.size())
        return std::nullopt;
    return frame;
}

} // namespace varomel::convert
