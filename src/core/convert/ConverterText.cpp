#include "convert/ConverterText.h"

#include "base/PathHelpers.h"
#include "platform/files/PathSeparator.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace varomel {

namespace {

// A scratch file's name standing on its own (not part of a longer name); the MP3's names
// first, so that "vesk.mp3.part" is not read as "vesk.mp3".
const QRegularExpression
    kScratchName(QStringLiteral("(?<![\\w.-])vesk\\.(mp3\\.part|mp3|ogg|wav|nfo)(?![\\w.-])"));

// Where a word begins: after a blank, a bracket or a quote.
bool startsWord(const QString& text, qsizetype at) {
    return at == 0 || QStringView(u" \t\n(\"'`").contains(text.at(at - 1));
}

// The start of the path that ends in the scratch name at `name`: the nearest word on its line
// that begins with a separator and leads to an existing folder (folder names may hold
// blanks), else the name's own word.
qsizetype pathStart(const QString& text, qsizetype name) {
    qsizetype word = name;
    while (!startsWord(text, word))
        --word;
    if (word == name || text.at(word) == kSeparator)
        return word;
    for (qsizetype at = word - 1; at >= 0 && text.at(at) != u'\n'; --at)
        if (text.at(at) == kSeparator && startsWord(text, at) &&
            QFileInfo(text.mid(at, name - 1 - at)).isDir())
            return at;
    return word;
}

// The scratch folder whose path begins at `at`, as long as the line allows; 0 when none.
qsizetype scratchFolderAt(const QString& text, qsizetype at, const QSet<QString>& known) {
    qsizetype found = 0;
    for (qsizetype end = at + 1; end <= text.size() && text.at(end - 1) != u'\n'; ++end) {
        const bool ends =
            end == text.size() || QStringView(u" \t\n)\"'`,;:").contains(text.at(end)) ||
            (text.at(end) == u'.' && (end + 1 == text.size() || text.at(end + 1).isSpace()));
        if (!ends)
            continue;
        const QString candidate = text.mid(at, end - at);
        if (known.contains(candidate) ||
            QFileInfo::exists(joinPath(candidate, QStringLiteral("vesk.lock"))))
            found = end - at;
    }
    return found;
}

// Leaves out every scratch folder's path, with the "from" or "in" before it.
QString dropScratchFolders(QString text, const QSet<QString>& known) {
    static const QRegularExpression leadingWord(QStringLiteral("\\s+(?:from|in)\\s*$|\\s+$"));
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at) != kSeparator || !startsWord(text, at))
            continue;
        const qsizetype length = scratchFolderAt(text, at, known);
        if (length == 0)
            continue;
        const QRegularExpressionMatch before = leadingWord.match(text.left(at));
        const qsizetype from = before.hasMatch() ? before.capturedStart() : at;
        text.remove(from, at + length - from);
        at = from;
    }
    return text;
}

} // namespace

QString speakOfUserFiles(const QString& converterText, const QString& input, const QString& mp3) {
    QString text = converterText;
    QSet<QString> folders;
    qsizetype at = 0;
    for (QRegularExpressionMatch match = kScratchName.match(text, at); match.hasMatch();
         match = kScratchName.match(text, at)) {
        const qsizetype name = match.capturedStart();
        const qsizetype start = pathStart(text, name);
        if (start < name)
            folders.insert(text.mid(start, name - 1 - start));
        const bool isMp3 = match.captured(1).startsWith(u"mp3");
        const QString user = fileNameOf(isMp3 ? mp3 : input);
        text.replace(start, match.capturedEnd() - start, user);
        at = start + user.size();
    }
    return dropScratchFolders(text, folders);
}

} // namespace varomel
