/*
 * Turns arbitrary bytes into valid UTF-8. repairUtf8 walks the input one sequence at a time:
 * scanSequence uses classifyLead to get each lead byte's length and second-byte range, and each
 * ill-formed prefix it consumes becomes one U+FFFD.
 */
#include "utf8repair.h"

#include <cstdint>

namespace varomel::tags {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

struct Sequence {
    std::size_t length; // bytes consumed: the whole sequence, or its ill-formed prefix
    bool valid;
};

struct LeadByte {
    std::size_t continuationBytes;
    // Example: for E0 the second byte must be A0..BF, so the overlong E0 80 80 fails at its second
    // byte.
    std::uint8_t secondMin; // the second byte's range excludes overlong forms,
    std::uint8_t secondMax; // surrogates and code points above U+10FFFF
};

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
    // NUL is counted as ill-formed, so it is replaced like a bad byte.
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
        // A sequence cut off at the end consumes what is there: a trailing E2 82 gives one U+FFFD.
        if (i >= s.size())
            return {i, false};
        const auto b = static_cast<std::uint8_t>(s[i]);
        // The offending byte is not consumed: E2 41 yields U+FFFD, and then "A" is read as ASCII.
        if (b < min || b > max)
            return {i, false};
        // Only the second byte has a narrowed range; every later byte is 80..BF.
        min = 0x80;
        max = 0xBF;
    }
    return {lead.continuationBytes + 1, true};
}

} // namespace

RepairedText repairUtf8(std::string_view bytes) {
    RepairedText result;
    result.utf8.reserve(bytes.size());
    while (!bytes.empty()) {
        const Sequence seq = scanSequence(bytes);
        if (seq.valid) {
            result.utf8.append(bytes.substr(0, seq.length));
        } else {
            result.utf8.append(replacementCharacter);
            result.repaired = true;
        }
        bytes.remove_prefix(seq.length);
    }
    return result;
}

} // namespace varomel::tags
