#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varomel::tags {

// The ReplayGain gain ("+0.18 dB") of an Opus R128 gain ("-1234"): R128 gains are Q7.8
// fixed point dB relative to -23 LUFS, ReplayGain's reference is 5 dB louder (-18 LUFS).
// nullopt when the text is not a whole number in R128's range.
std::optional<std::string> replayGainOfR128(std::string_view q78);

} // namespace varomel::tags
