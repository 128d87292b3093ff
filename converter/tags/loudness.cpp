/*
 * Converts Opus R128 gain text to ReplayGain text by trimming spaces, parsing a signed whole
 * number, scaling it from Q7.8 to dB and adding the 5 dB reference offset.
 */
#include "loudness.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace varomel::tags {

std::optional<std::string> replayGainOfR128(std::string_view q78) {
    while (!q78.empty() && q78.front() == ' ')
        q78.remove_prefix(1);
    while (!q78.empty() && q78.back() == ' ')
        q78.remove_suffix(1);
    int value = 0;
    // std::from_chars accepts a minus sign but not a plus, so a leading '+' is dropped first.
    if (q78.starts_with('+'))
        q78.remove_prefix(1);
    const auto [end, error] = std::from_chars(q78.data(), q78.data() + q78.size(), value);
    if (q78.empty() || error != std::errc() || end != q78.data() + q78.size() || value < -32768 ||
        value > 32767)
        return std::nullopt;
    constexpr double replayGainOverR128 = 5.0; // -18 LUFS against -23 LUFS
    // For example, "-1234" gives -1234 / 256 = -4.8203 dB, plus 5 is 0.1797, printed as "+0.18
    // dB".
    const double gain = value / 256.0 + replayGainOverR128;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%+.2f dB", gain);
    return std::string(text.data());
}

} // namespace varomel::tags
