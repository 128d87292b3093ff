/*
 * Turns the lame program's quality and bit rate words into settings on a lame handle, applying
 * each option the moment it is read so that a later word overrides an earlier one.
 * applyLameOptions walks the words: setFlag takes the options without a value, takesValue decides
 * which ones read a value from the next word or from the same one, and the value then goes to
 * setPreset, setMode or setNumber. number and whole accept a value only when the whole word
 * parses. The first refused word ends the walk with its reason, and whatever earlier words set
 * stays on the handle.
 */
#include "lameoptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace varomel::convert {
namespace {

using Failure = std::unexpected<std::string>;
using Applied = std::expected<void, std::string>;

// A value only when every character belongs to a finite double: "2x", "" and "inf" all give
// nullopt.
std::optional<double> number(std::string_view word) {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Same rule for an int; from_chars accepts no leading '+' or space, so "+5" is refused, and an int
// that overflows gives result_out_of_range and nullopt.
std::optional<int> whole(std::string_view word) {
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

Failure notANumber(std::string_view option, std::string_view value) {
    return Failure(std::string(option) + " takes a number, not \"" + std::string(value) + "\"");
}

// The rates --resample names, in kHz or Hz.
std::optional<int> resampleRate(double frequency) {
    constexpr std::array<std::pair<int, int>, 9> rates{{{8, 8000},
                                                        {11, 11025},
                                                        {12, 12000},
                                                        {16, 16000},
                                                        {22, 22050},
                                                        {24, 24000},
                                                        {32, 32000},
                                                        {44, 44100},
                                                        {48, 48000}}};
    // A value of 1000 or more is read as Hz and anything smaller as kHz, with the fraction
    // dropped. For example, 44.1 becomes 44 and then 44100, 22050 becomes 22 and then 22050, and
    // 11025 becomes 11 and then 11025.
    const int kHz = static_cast<int>(frequency >= 1000 ? frequency / 1000 : frequency);
    for (const auto& [named, rate] : rates)
        if (named == kHz)
            return rate;
    return std::nullopt;
}

// A filter's corner in Hz from kHz (below `kHzBelow`) or Hz; -1 turns the filter off.
std::optional<int> filterFrequency(double value, double kHzBelow) {
    if (value < 0)
        return -1;
    if (value < 0.001 || value > 50000)
        return std::nullopt;
    // Values below `kHzBelow` are kHz: for --lowpass (50), 19.5 becomes 19500 and 17000 stays
    // 17000; for --highpass (16), 15 becomes 15000. The added 0.5 rounds to the nearest Hz.
    return static_cast<int>(value * (value < kHzBelow ? 1000 : 1) + 0.5);
}

Applied setMode(lame_t lame, std::string_view value) {
    // Only the first letter decides, so "stereo" and "s" both select STEREO; an empty value
    // becomes '\0' and is refused by the default case.
    switch (value.empty() ? '\0' : value.front()) {
    case 's':
        lame_set_mode(lame, STEREO);
        return {};
    case 'd':
        lame_set_mode(lame, DUAL_CHANNEL);
        return {};
    case 'f':
        // "f" is joint stereo with mid/side forced on every frame.
        lame_set_force_ms(lame, 1);
        lame_set_mode(lame, JOINT_STEREO);
        return {};
    case 'j':
    case 'a':
        lame_set_mode(lame, JOINT_STEREO);
        return {};
    case 'm':
        lame_set_mode(lame, MONO);
        return {};
    case 'l':
    case 'r':
        lame_set_mode(lame, MONO);
        // "l" and "r" encode mono with the named channel scaled by 2 and the other by 0, so only
        // that channel is heard.
        lame_set_scale_left(lame, value.front() == 'l' ? 2 : 0);
        lame_set_scale_right(lame, value.front() == 'r' ? 2 : 0);
        return {};
    default:
        return Failure("-m mode must be s/d/f/j/m/l/r, not \"" + std::string(value) + "\"");
    }
}

// The named presets and bit rates of --preset, with "cbr" before a bit rate.
Applied setPreset(lame_t lame, std::string_view name, bool cbr) {
    constexpr std::array<std::pair<std::string_view, int>, 4> qualities{
        {{"medium", 4}, {"standard", 2}, {"extreme", 0}, {"insane", -1}}};
    // "insane" is marked by quality -1 and gets lame's INSANE preset; the other names set VBR at
    // their quality.
    for (const auto& [named, quality] : qualities) {
        if (name != named)
            continue;
        if (quality < 0) {
            lame_set_preset(lame, INSANE);
        } else {
            lame_set_VBR_q(lame, quality);
            lame_set_VBR(lame, vbr_default);
        }
        return {};
    }
    // Any other name must be a whole bit rate from 8 to 320, and that number itself goes to
    // lame_set_preset.
    const auto kbps = whole(name);
    if (!kbps || *kbps < 8 || *kbps > 320)
        return Failure("--preset takes medium, standard, extreme, insane or a bit rate from 8 "
                       "to 320, not \"" +
                       std::string(name) + "\"");
    lame_set_preset(lame, *kbps);
    // With "cbr", the preset's settings stay and only VBR is switched off.
    if (cbr)
        lame_set_VBR(lame, vbr_off);
    return {};
}

// The options without a value.
bool setFlag(lame_t lame, std::string_view word) {
    if (word == "--cbr")
        lame_set_VBR(lame, vbr_off);
    else if (word == "--vbr-old")
        lame_set_VBR(lame, vbr_rh);
    else if (word == "--vbr-new")
        lame_set_VBR(lame, vbr_mtrh);
    else if (word == "-h")
        lame_set_quality(lame, 2);
    else if (word == "-f")
        lame_set_quality(lame, 7);
    else
        return false;
    return true;
}

Applied setNumber(lame_t lame, std::string_view option, std::string_view value) {
    const auto asNumber = number(value);
    const auto asWhole = whole(value);
    if (option == "-V" && asNumber) {
        // The mode changes only when VBR is off, as after --cbr or -b alone, so "--cbr -V2" ends
        // up as VBR; a VBR mode already chosen (--abr, --vbr-old) keeps its mode and takes the new
        // quality.
        if (lame_get_VBR(lame) == vbr_off)
            lame_set_VBR(lame, vbr_default);
        lame_set_VBR_quality(lame, static_cast<float>(*asNumber));
    } else if (option == "-b" && asWhole) {
        lame_set_brate(lame, *asWhole);
        // -b also becomes the VBR minimum, using the rate read back from lame rather than the
        // word.
        lame_set_VBR_min_bitrate_kbps(lame, lame_get_brate(lame));
    } else if (option == "-B" && asWhole) {
        lame_set_VBR_max_bitrate_kbps(lame, *asWhole);
    } else if (option == "-q" && asWhole) {
        lame_set_quality(lame, *asWhole);
    } else if (option == "--abr" && asWhole) {
        // --abr takes either kbps or bps: 8000 and above counts as bps rounded to the nearest kbps
        // (128000 becomes 128, 192499 becomes 192), and the result is clamped, so 400 becomes 320.
        const int kbps = *asWhole >= 8000 ? (*asWhole + 500) / 1000 : *asWhole;
        lame_set_VBR(lame, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(lame, std::clamp(kbps, 8, 320));
    } else if (option == "--resample" && asNumber) {
        const auto rate = resampleRate(*asNumber);
        if (!rate)
            return Failure("--resample takes 8, 11, 12, 16, 22, 24, 32, 44 or 48 (kHz), not " +
                           std::string(value));
        lame_set_out_samplerate(lame, *rate);
    } else if ((option == "--lowpass" || option == "--highpass") && asNumber) {
        const bool low = option == "--lowpass";
        const auto hz = filterFrequency(*asNumber, low ? 50 : 16);
        if (!hz)
            return Failure(std::string(option) + " takes a frequency from 0.001 kHz to 50000 Hz");
        low ? lame_set_lowpassfreq(lame, *hz) : lame_set_highpassfreq(lame, *hz);
    } else {
        // Reached when the value does not parse as the option needs, for example "-b 12.5".
        return notANumber(option, value);
    }
    return {};
}

// Also consulted with a word's first two characters, to recognise a value attached to a one-letter
// option.
bool takesValue(std::string_view option) {
    constexpr std::array<std::string_view, 10> options{
        "-V", "-b", "-B", "-q", "-m", "--abr", "--preset", "--resample", "--lowpass", "--highpass"};
    return std::find(options.begin(), options.end(), option) != options.end();
}

} // namespace

Applied applyLameOptions(lame_t lame, std::span<const std::string_view> words) {
    lame_set_findReplayGain(lame, 1); // the program's default, recorded in the LAME header
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view option = words[i];
        if (setFlag(lame, option))
            continue;
        std::string_view value;
        // Only single-dash words longer than two characters whose first two letters name a value
        // option are split: "-V2" gives "-V" and "2", while "-x5" and "--abr128" are not split and
        // are refused below.
        if (option.size() > 2 && option[0] == '-' && option[1] != '-' &&
            takesValue(option.substr(0, 2))) { // "-V2"
            value = option.substr(2);
            option = option.substr(0, 2);
        } else if (!takesValue(option)) {
            return Failure("\"" + std::string(option) + "\" is not one of lame's quality options");
        } else if (++i == words.size()) {
            return Failure(std::string(option) + " needs a value");
        } else {
            value = words[i];
        }
        if (option == "--preset") {
            const bool cbr = value == "cbr";
            // "--preset cbr 192" uses two more words, and the third goes to setPreset as the bit
            // rate.
            if (cbr && ++i == words.size())
                return Failure("--preset cbr needs a bit rate");
            if (auto set = setPreset(lame, cbr ? words[i] : value, cbr); !set)
                return set;
            continue;
        }
        auto set = option == "-m" ? setMode(lame, value) : setNumber(lame, option, value);
        if (!set)
            return set;
    }
    return {};
}

} // namespace varomel::convert
