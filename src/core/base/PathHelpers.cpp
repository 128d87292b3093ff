/*
 * Path helpers: special folders come from a replaceable resolver and are padded into a fixed-size
 * buffer, and desktopFolder cuts the path back out at the NUL that specialFolderBuffer puts after
 * it. Typed folders are resolved against home or a given folder, and names and extensions are
 * split at the last separator or dot.
 */
#include "base/PathHelpers.h"

#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"

#include <QDir>
#include <QStandardPaths>
#include <unistd.h>

namespace varomel {

namespace {

constexpr qsizetype kSpecialFolderBufferSize = 512;
constexpr qsizetype kLargestDotPosition = 32767; // positions are held as 16-bit numbers

Failure invalidArgument() {
    return Failure{
        FailureNumber::InvalidArgument, {}, QStringLiteral("Invalid procedure call or argument")};
}

} // namespace

SpecialFolderResolver systemSpecialFolders() {
    // Ids other than the three known ones resolve to the empty text.
    return [](int folderId) {
        switch (folderId) {
        case kDesktopFolderId:
            return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        case kMusicFolderId:
            return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        case kHomeFolderId:
            return QDir::homePath();
        default:
            return QString();
        }
    };
}

QString specialFolderBuffer(int folderId, const SpecialFolderResolver& resolve) {
    const QString path = resolve(folderId);
    if (path.isEmpty())
        return {};
    // "/home/a/Desktop" is 15 characters; with the NUL it is 16, and 496 spaces bring it to 512.
    QString buffer = path + QChar(u'\0');
    // A path longer than the classic buffer keeps its full length instead of being cut.
    if (buffer.size() < kSpecialFolderBufferSize)
        buffer += QString(kSpecialFolderBufferSize - buffer.size(), u' ');
    return buffer;
}

Result<QString> desktopFolder(QString& raw, const SpecialFolderResolver& resolve) {
    raw = specialFolderBuffer(kDesktopFolderId, resolve);
    const qsizetype nul = raw.lastIndexOf(QChar(u'\0'));
    // An unresolved folder gives an empty buffer with no NUL, hence the invalid-argument failure.
    if (nul < 0)
        return std::unexpected(invalidArgument());
    return raw.left(nul) + kSeparator;
}

QString typedFolder(const QString& text, const QString& home, const QString& relativeTo) {
    if (text.isEmpty() || !QDir::isRelativePath(text))
        return text;
    if (text == u"~")
        return home;
    // "~/Music" becomes home joined with "Music"; "~user" is no home form and is taken against
    // relativeTo.
    if (text.startsWith(u"~/") || text.startsWith(QString(u'~') + kSeparator))
        return joinPath(home, text.mid(2));
    return joinPath(relativeTo, text);
}

bool fileExists(const QString& path) {
    // The empty path is reported missing without asking fileKind.
    return !path.isEmpty() && fileKind(path) != FileKind::Missing;
}

Result<QString> stripExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return std::unexpected(invalidArgument());
    // A dot at index 32767 puts dot + 1 at 32768, which is over the limit, so the call fails with
    // Overflow.
    if (dot + 1 > kLargestDotPosition)
        return fail(FailureNumber::Overflow, QStringLiteral("Overflow"));
    return path.left(dot);
}

QString fileNameOf(const QString& path) {
    // Without a separator lastIndexOf gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(kSeparator) + 1);
}

void deleteQuietly(const QString& path) {
    ::unlink(nativeBytes(path).constData());
}

} // namespace varomel
