#include "library/NamePattern.h"

#include "library/SafeName.h"

#include <array>

namespace varomel {

namespace {

struct Placeholder {
    QStringView name;
    bool fromTags;
};

constexpr std::array<Placeholder, 11> kPlaceholders{{
    {u"artist", true},
    {u"albumartist", true},
    {u"album", true},
    {u"title", true},
    {u"track", true},
    {u"disc", true},
    {u"date", true},
    {u"year", true},
    {u"genre", true},
    {u"folder", false},
    {u"name", false},
}};

const Placeholder* placeholderNamed(QStringView name) {
    for (const Placeholder& placeholder : kPlaceholders)
        if (placeholder.name == name)
            return &placeholder;
    return nullptr;
}

// The first frame of those named that holds a value; several values of one field are joined.
// Composed (NFC), as most systems write names: "é" typed on one machine and decomposed by the
// tagger of another then make one name, not two that look alike.
QString tagValue(const TrackTags& tags, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        QStringList values;
        for (const QString& value : tags.value(QString::fromLatin1(name)))
            if (!value.trimmed().isEmpty())
                values << value.trimmed();
        if (!values.isEmpty())
            return values.join(QStringLiteral(", ")).normalized(QString::NormalizationForm_C);
    }
    return {};
}

// The year of a date written any common way ("1991", "1991-05-03", "03.05.1991"): its first
// four digits in a row.
QString yearOf(const QString& date) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < date.size(); ++i) {
        run = date[i].isDigit() && date[i].unicode() < 0x80 ? run + 1 : 0;
        if (run == 4)
            return date.mid(i - 3, 4);
    }
    return {};
}

// "3/12" is track 3 of 12; a number is written with at least `digits` digits.
QString numberPart(const QString& value, int digits) {
    const QString number = value.section(u'/', 0, 0).trimmed();
    bool isNumber = false;
    const uint n = number.toUInt(&isNumber);
    return isNumber ? QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0')) : value;
}

QString orDefault(const QString& value, const QString& fallback) {
    return value.isEmpty() ? fallback : value;
}

QString fieldValue(QStringView field, const NameFields& fields) {
    const TrackTags& tags = fields.tags;
    const QString unknownArtist = QStringLiteral("Unknown Artist");
    if (field == u"artist")
        return orDefault(tagValue(tags, {"TPE1"}), unknownArtist);
    if (field == u"albumartist")
        return orDefault(tagValue(tags, {"TPE2", "TPE1"}), unknownArtist);
    if (field == u"album")
        return orDefault(tagValue(tags, {"TALB"}), QStringLiteral("Unknown Album"));
    if (field == u"title")
        return orDefault(tagValue(tags, {"TIT2"}), fields.baseName);
    if (field == u"track")
        return numberPart(orDefault(tagValue(tags, {"TRCK"}), QStringLiteral("0")), 2);
    if (field == u"disc")
        return numberPart(orDefault(tagValue(tags, {"TPOS"}), QStringLiteral("1")), 1);
    if (field == u"date")
        return orDefault(tagValue(tags, {"TDRC"}), QStringLiteral("Unknown Date"));
    if (field == u"year")
        return orDefault(yearOf(tagValue(tags, {"TDRC"})), QStringLiteral("Unknown Year"));
    if (field == u"genre")
        return orDefault(tagValue(tags, {"TCON"}), QStringLiteral("Unknown Genre"));
    if (field == u"folder")
        return fields.folder;
    return fields.baseName;
}

// Text whose "/" separates names: the first piece goes on the name being built.
void appendSplit(QStringList& names, const QString& text) {
    const QStringList pieces = text.split(u'/');
    names.back() += pieces.front();
    for (qsizetype i = 1; i < pieces.size(); ++i)
        names << pieces[i];
}

} // namespace

std::expected<NamePattern, QString> NamePattern::parse(const QString& pattern) {
    if (pattern.isEmpty())
        return std::unexpected(
            QStringLiteral("--name needs a pattern, such as \"{artist}/{title}\""));
    NamePattern parsed;
    qsizetype at = 0;
    while (at < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'{', at);
        if (open < 0) {
            parsed.m_pieces.push_back({pattern.mid(at)});
            break;
        }
        if (open > at)
            parsed.m_pieces.push_back({pattern.mid(at, open - at)});
        const qsizetype close = pattern.indexOf(u'}', open);
        if (close < 0)
            return std::unexpected(u"--name: \"{\" without \"}\" in \"" + pattern + u'"');
        const QString name = pattern.mid(open + 1, close - open - 1);
        const Placeholder* placeholder = placeholderNamed(name);
        if (!placeholder)
            return std::unexpected(u"--name: unknown placeholder {" + name + u"} (known: " +
                                   namePlaceholders().join(QStringLiteral(", ")) + u')');
        parsed.m_pieces.push_back({{}, name});
        parsed.m_needsTags = parsed.m_needsTags || placeholder->fromTags;
        at = close + 1;
    }
    return parsed;
}

QString NamePattern::pathFor(const NameFields& fields) const {
    QStringList names{QString()};
    for (const Piece& piece : m_pieces) {
        if (piece.field.isEmpty())
            appendSplit(names, piece.literal);
        else if (piece.field == u"folder")
            appendSplit(names, fieldValue(piece.field, fields));
        else
            names.back() += fieldValue(piece.field, fields);
    }
    return safeRelativePath(names, QStringLiteral(".mp3"));
}

QStringList namePlaceholders() {
    QStringList names;
    for (const Placeholder& placeholder : kPlaceholders)
        names << u'{' + placeholder.name.toString() + u'}';
    return names;
}

} // namespace varomel
