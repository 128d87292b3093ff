#include "library/SafeName.h"

#include <array>
#include <QList>
#include <QStringView>

namespace varomel {

namespace {

constexpr QChar kReplacement = u'_';

bool isRefused(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0) ||
           QStringView(u"/\\:*?\"<>|").contains(QChar(static_cast<char16_t>(c)));
}

// Whole characters only: a surrogate pair never loses one half.
QString replaceRefused(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (char32_t c : text.toUcs4())
        if (isRefused(c))
            safe += kReplacement;
        else
            safe += QString::fromUcs4(&c, 1);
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
    if (name.isEmpty())
        name = kReplacement;
    return name + suffix;
}

} // namespace varomel
