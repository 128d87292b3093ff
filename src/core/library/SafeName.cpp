#include "library/SafeName.h"

#include <array>
#include <QList>
#include <QStringView>

namespace varomel {

namespace {

constexpr QChar kReplacement = u'_';

bool isRefused(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0) ||
           (c < 0x80 && QStringView(u"/\\:*?\"<>|").contains(QChar(static_cast<char16_t>(c))));
}

// A file name's byte that is not UTF-8 travels as a lone surrogate U+DC80..U+DCFF
// (platform/NativePath.h); its Latin-1 reading is a character every file system takes.
char32_t characterAt(const QString& text, qsizetype& i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text[++i].unicode());
    if (unit >= 0xDC80 && unit <= 0xDCFF)
        return unit - 0xDC00;
    return QChar::isSurrogate(unit) ? char32_t(kReplacement.unicode()) : char32_t(unit);
}

// Whole characters only: a surrogate pair never loses one half.
QString replaceRefused(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = characterAt(text, i);
        if (isRefused(c))
            safe += kReplacement;
        else
            safe += QString::fromUcs4(&c, 1);
    }
    return safe;
}

QString trimmed(QString name) {
    while (!name.isEmpty() && (name.back() == u' ' || name.back() == u'.'))
        name.chop(1);
    qsizetype lead = 0;
    while (lead < name.size() && name[lead] == u' ')
        ++lead;
    return name.mid(lead);
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices on Windows, with any
// extension and in any case.
bool isDeviceName(const QString& name) {
    static const std::array<QStringView, 4> kPlain{u"CON", u"PRN", u"AUX", u"NUL"};
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    for (QStringView device : kPlain)
        if (stem == device)
            return true;
    return stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT")) &&
           stem[3] >= u'1' && stem[3] <= u'9';
}

// The longest start of `name` whose UTF-8 form fits in `bytes`, cut between characters.
QString cutToBytes(const QString& name, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        const bool pair =
            name[end].isHighSurrogate() && end + 1 < name.size() && name[end + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = QStringView(name).mid(end, units).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        end += units;
    }
    return name.left(end);
}

} // namespace

QString safeNamePart(const QString& text, const QString& suffix) {
    QString name = trimmed(replaceRefused(text));
    if (isDeviceName(name + suffix)) {
        const qsizetype dot = name.indexOf(u'.');
        name.insert(dot < 0 ? name.size() : dot, kReplacement);
    }
    name = trimmed(cutToBytes(name, kNamePartBytes - suffix.toUtf8().size()));
    if (name.startsWith(u'.'))
        name[0] = kReplacement;
    if (name.isEmpty())
        name = kReplacement;
    return name + suffix;
}

QString safeRelativePath(QStringList names, const QString& suffix) {
    names.removeAll(QString());
    if (names.isEmpty())
        names << QString();
    QStringList safe;
    for (qsizetype i = 0; i < names.size(); ++i)
        safe << safeNamePart(names[i], i + 1 == names.size() ? suffix : QString());
    return safe.join(u'/');
}

QString keptMp3Path(const QString& folder, const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    QStringList names = folder.split(u'/');
    names << (dot < 0 ? fileName : fileName.left(dot));
    return safeRelativePath(names, QStringLiteral(".mp3"));
}

} // namespace varomel
