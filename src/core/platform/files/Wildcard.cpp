#include "platform/files/Wildcard.h"

namespace varomel {

namespace {

bool sameLetter(QChar a, QChar b) {
    if (a == b)
        return true;
    const char16_t x = a.unicode(), y = b.unicode();
    if (x < 0x80 && y < 0x80) // most names are ASCII: spare them the Unicode tables
        return (x | 0x20) == (y | 0x20) && (x | 0x20) >= u'a' && (x | 0x20) <= u'z';
    return a.toCaseFolded() == b.toCaseFolded();
}

// How many UTF-16 units the character at `at` takes, so that "?" stands for a whole character.
qsizetype characterLength(QStringView text, qsizetype at) {
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2
                                                                                               : 1;
}

// Classic glob matching with one back-tracking point: after a mismatch the last "*" takes
// one more character and the match goes on from there.
bool globMatch(QStringView name, QStringView pattern) {
    qsizetype n = 0, p = 0, starPattern = -1, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            n += characterLength(name, n);
        } else if (p < pattern.size() && sameLetter(pattern[p], name[n])) {
            ++p;
            ++n;
        } else if (starPattern >= 0) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool matchesWildcard(QStringView name, QStringView pattern) {
    if (pattern == u"*" || pattern == u"*.*")
        return true;
    if (globMatch(name, pattern))
        return true;
    return pattern.endsWith(u".*") && globMatch(name, pattern.chopped(2));
}

} // namespace varomel
