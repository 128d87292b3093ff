#pragma once

#include "headers.h"

#include <istream>
#include <optional>

namespace varomel::container {

// The length in seconds the stream of `headers` declares, read cheaply: native FLAC's
// STREAMINFO; for Ogg, the last granule position of the audio stream among the last whole
// pages of the data (its last 128 KiB: a page holds at most 65,307 bytes), less the codec's
// pre-skip. Nothing when it says none. The converter itself decodes and checks every sample;
// this is for estimates before it does.
std::optional<double> declaredSeconds(std::istream& in, const AudioHeaders& headers);

} // namespace varomel::container
