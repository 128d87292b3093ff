#pragma once

#include <string>
#include <string_view>

namespace varomel::tags {

// Text taken from an Ogg comment, made safe to hand to TagLib and to ID3.
struct RepairedText {
    std::string utf8;
    bool repaired = false; // true when some bytes had to be replaced
};

// Returns valid UTF-8: every ill-formed sequence (and every NUL, which ID3v2.4 uses to
// separate values) becomes U+FFFD, one per maximal ill-formed subpart. TagLib itself
// would turn a whole value into an empty string at the first bad byte.
RepairedText repairUtf8(std::string_view bytes);

} // namespace varomel::tags
