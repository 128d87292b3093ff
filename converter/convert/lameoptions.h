#pragma once

#include <expected>
#include <lame/lame.h>
#include <span>
#include <string>
#include <string_view>

namespace varomel::convert {

// Sets lame's quality and bit rate options on `lame` as the lame program reads them from its
// command line, word by word and in order (a later word overrides an earlier one, "-V 2
// --cbr" is constant): -V, -b, -B, -q, -h, -f, -m, --cbr, --abr, --vbr-old, --vbr-new,
// --preset, --resample, --lowpass and --highpass, a value in the next word or, for the
// one-letter options, in the same ("-V2"). The program's other defaults are set too (its
// ReplayGain analysis, which the LAME header records), so that the same words and samples
// give the MP3 the program gives. Anything else is refused, with the reason.
std::expected<void, std::string> applyLameOptions(lame_t lame,
                                                  std::span<const std::string_view> words);

} // namespace varomel::convert
