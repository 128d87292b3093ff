#pragma once

#include <string>
#include <string_view>

namespace varomel::container {

// Text taken from an Ogg comment, made safe for ID3 tags and file names.
struct RepairedText {
    std::string utf8;
    bool windows1252 = false; // the bytes were no UTF-8, and were read as Windows-1252
    bool nulReplaced = false; // NUL bytes became U+FFFD
};

// Returns valid UTF-8. Comments are UTF-8, but old taggers wrote Latin-1 or Windows-1252: a
// value that is no valid UTF-8 is read as Windows-1252, where every byte stands for a
// letter, so that "Beyonc\xE9" keeps its "é" (the five bytes Windows-1252 leaves free become
// the control characters of the same number, as Windows reads them). Every NUL, which
// ID3v2.4 uses to separate values, becomes U+FFFD. TagLib itself would turn a whole value
// into an empty string at the first bad byte.
RepairedText repairUtf8(std::string_view bytes);

} // namespace varomel::container
