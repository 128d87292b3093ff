/*
 * repairUtf8 first checks the whole value with isUtf8, which steps sequence by sequence through
 * scanSequence, and classifyLead supplies each lead byte's length and second-byte range. If any
 * sequence is ill-formed, other than a lone NUL, the whole value is decoded again as Windows-1252
 * by fromWindows1252. Otherwise the bytes are copied as they are. On both paths each NUL becomes
 * the replacement character and sets nulReplaced.
 */
#include "utf8repair.h"

#include <array>
#include <cstdint>

namespace varomel::container {
namespace {

// U+FFFD in UTF-8.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

struct Sequence {
    // isUtf8 advances by this much, even on failure.
    std::size_t length; // bytes consumed: the whole sequence, or its ill-formed prefix
    bool valid;
};

struct LeadByte {
    std::size_t continuationBytes;
    std::uint8_t secondMin; // the second byte's range excludes overlong forms,
    std::uint8_t secondMax; // surrogates and code points above U+10FFFF
};

// The bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot lead a sequence. For example, E0 allows only A0
// to BF second, so the overlong E0 80 80 fails. ED stops at 9F to exclude surrogates, and F4 stops
// at 8F to stay at or below U+10FFFF.
bool classifyLead(std::uint8_t b, LeadByte& lead) {
    if (b >= 0xC2 && b <= 0xDF)
        lead = {1, 0x80, 0xBF};
    else if (b == 0xE0)
        lead = {2, 0xA0, 0xBF};
    else if (b == 0xED)
        lead = {2, 0x80, 0x9F};
    else if (b >= 0xE1 && b <= 0xEF)
        lead = {2, 0x80, 0xBF};
    else if (b == 0xF0)
        lead = {3, 0x90, 0xBF};
    else if (b >= 0xF1 && b <= 0xF3)
        lead = {3, 0x80, 0xBF};
    else if (b == 0xF4)
        lead = {3, 0x80, 0x8F};
    else
        return false;
    return true;
}

Sequence scanSequence(std::string_view s) {
    const auto first = static_cast<std::uint8_t>(s[0]);
    // NUL is flagged invalid so that callers can tell it apart; isUtf8 lets it through anyway.
    if (first == 0)
        return {1, false};
    if (first < 0x80)
        return {1, true};
    LeadByte lead{};
    if (!classifyLead(first, lead))
        return {1, false};
    std::uint8_t min = lead.secondMin;
    std::uint8_t max = lead.secondMax;
    for (std::size_t i = 1; i <= lead.continuationBytes; ++i) {
        // A sequence cut off at the end fails: "\xE2\x82" alone gives {2, false}.
        if (i >= s.size())
            return {i, false};
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (b < min || b > max)
            return {i, false};
        // Only the second byte has a narrowed range; the bytes after it are plain continuation
        // bytes.
        min = 0x80;
        max = 0xBF;
    }
    return {lead.continuationBytes + 1, true};
}

// Well-formed UTF-8, NUL bytes allowed (they are replaced apart).
bool isUtf8(std::string_view bytes) {
    // An empty value is valid.
    while (!bytes.empty()) {
        const Sequence seq = scanSequence(bytes);
        if (!seq.valid && bytes[0] != '\0')
            return false;
        bytes.remove_prefix(seq.length);
    }
    return true;
}

// What Windows-1252 puts at 0x80 to 0x9F; the rest of its upper half is Latin-1's.
constexpr std::array<char16_t, 32> windows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A char16_t reaches at most U+FFFF, so three bytes suffice. For example, 0xE9 gives C3 A9.
void appendUtf8(std::string& text, char16_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

RepairedText fromWindows1252(std::string_view bytes) {
    RepairedText result;
    result.windows1252 = true;
    // Each byte becomes at most three bytes, so this reservation is a hint, not a bound.
    result.utf8.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == 0) {
            result.utf8.append(replacementCharacter);
            result.nulReplaced = true;
        } else {
            // Bytes from 0xA0 upwards are their own code points, so 0xE9 becomes é.
            appendUtf8(result.utf8, b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : b);
        }
    }
    return result;
}

} // namespace

RepairedText repairUtf8(std::string_view bytes) {
    RepairedText result;
    // One bad byte sends the whole value down the Windows-1252 path, not just that byte.
    if (!isUtf8(bytes))
        return fromWindows1252(bytes);
    result.utf8.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == '\0') {
            result.utf8.append(replacementCharacter);
            result.nulReplaced = true;
        } else {
            result.utf8 += c;
        }
    }
    return result;
}

} // namespace varomel::container
