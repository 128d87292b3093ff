#pragma once

#include "wavwriter.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace varomel::decode {

// Gives the bytes of a native FLAC stream ("fLaC", metadata, frames) in pieces; 0 at the end.
using FlacBytes = std::function<std::expected<std::size_t, std::string>(char*, std::size_t)>;

// What decoding a FLAC stream gave: the frames written and the length its STREAMINFO
// declares (nullopt when the encoder did not know it).
struct FlacResult {
    std::uint64_t frames = 0;
    std::optional<std::uint64_t> declared;
};

// Decodes with libFLAC into `out`, checking frame checksums and the stream's MD5 signature.
// `begin` is called once the format is known and may refuse it.
std::expected<FlacResult, std::string>
decodeFlac(const FlacBytes& bytes, WavWriter& out,
           const std::function<std::expected<void, std::string>(const PcmFormat&)>& begin);

} // namespace varomel::decode
