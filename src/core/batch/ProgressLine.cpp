#include "batch/ProgressLine.h"

#include <array>
#include <QStringView>
#include <utility>

namespace varomel {

namespace {

// The blocks a terminal draws two columns wide (East Asian Wide and Fullwidth).
constexpr std::array<std::pair<char32_t, char32_t>, 16> kWideBlocks{{
    {0x1100, 0x115F},   // Hangul initial consonants
    {0x231A, 0x231B},   // watch, hourglass
    {0x2E80, 0x303E},   // CJK radicals, punctuation
    {0x3041, 0x33FF},   // kana, bopomofo, CJK compatibility
    {0x3400, 0x4DBF},   // CJK extension A
    {0x4E00, 0x9FFF},   // CJK unified ideographs
    {0xA000, 0xA4CF},   // Yi
    {0xAC00, 0xD7A3},   // Hangul syllables
    {0xF900, 0xFAFF},   // CJK compatibility ideographs
    {0xFE30, 0xFE4F},   // CJK compatibility forms
    {0xFF00, 0xFF60},   // fullwidth forms
    {0xFFE0, 0xFFE6},   // fullwidth signs
    {0x1F300, 0x1F64F}, // pictographs, emoticons
    {0x1F900, 0x1F9FF}, // supplemental pictographs
    {0x20000, 0x2FFFD}, // CJK extensions B to F
    {0x30000, 0x3FFFD}, // CJK extension G
}};

bool isWide(char32_t c) {
    for (const auto& [first, last] : kWideBlocks)
        if (c >= first && c <= last)
            return true;
    return false;
}

bool isCombining(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || c == 0x200B ||
           c == 0x200D; // zero width space and joiner
}

int columnsOfChar(char32_t c) {
    if (isCombining(c))
        return 0;
    return isWide(c) ? 2 : 1;
}

QString escaped(char32_t c) {
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    }
    if (c < 0x80)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

// Each character with its position: surrogate pairs count as one.
template <typename Visit> void forEachChar(const QString& text, Visit visit) {
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        char32_t c = text.at(i++).unicode();
        if (QChar::isHighSurrogate(c) && i < text.size() && text.at(i).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(i++).unicode());
        if (!visit(c, start, i))
            return;
    }
}

} // namespace

QString printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    forEachChar(text, [&](char32_t c, qsizetype start, qsizetype end) {
        if (QChar::category(c) == QChar::Other_Control)
            shown += escaped(c);
        else
            shown += QStringView(text).sliced(start, end - start);
        return true;
    });
    return shown;
}

int columnsOf(const QString& text) {
    int columns = 0;
    forEachChar(text, [&](char32_t c, qsizetype, qsizetype) {
        columns += columnsOfChar(c);
        return true;
    });
    return columns;
}

QString fitToColumns(const QString& text, int columns) {
    int used = 0;
    qsizetype kept = 0;
    forEachChar(text, [&](char32_t c, qsizetype, qsizetype end) {
        used += columnsOfChar(c);
        if (used > columns)
            return false;
        kept = end;
        return true;
    });
    return text.left(kept);
}

} // namespace varomel
