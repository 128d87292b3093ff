/*
 * Works out where a batch's MP3 goes and how input paths relate to the folders they came from.
 * nameFor chooses one of three ways: a name pattern, the kept folder layout, or destinationFor's
 * name. patternFor builds that pattern from the options and puts "{folder}/" in front when folders
 * are kept. The other functions are path string work: numbering a clashing name, absolute and
 * canonical forms, a path's folder, and the part of a path below a root, used for the places of
 * walked and listed files.
 */
#include "sync/Mp3Names.h"

#include "base/PathHelpers.h"
#include "convert/Destination.h"
#include "library/NamePattern.h"
#include "library/SafeName.h"
#include "library/TrackInfo.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"

#include <filesystem>
#include <QDir>

namespace varomel {

namespace {

Result<QString> namedByPattern(const NamePattern& pattern, const QString& input,
                               const QString& folder, const QString& outputFolder) {
    const QString fileName = fileNameOf(input);
    // The pattern sees the file name without its extension, or the whole name when stripExtension
    // gives none. Tags are read only when the pattern asks for them.
    NameFields fields{{}, folder, stripExtension(fileName).value_or(fileName)};
    if (pattern.needsTags())
        fields.tags = readTrackInfo(input, true).tags;
    return joinPath(outputFolder, pattern.pathFor(fields));
}

} // namespace

std::optional<NamePattern> patternFor(const BatchOptions& options) {
    if (!options.namePattern)
        return std::nullopt;
    const QString pattern =
        options.keepFolders ? u"{folder}/" + *options.namePattern : *options.namePattern;
    // With keepFolders, "{artist} - {title}" becomes "{folder}/{artist} - {title}". The option
    // holds a pattern already checked, so parsing it is taken to succeed.
    return NamePattern::parse(pattern).value();
}

Result<QString> nameFor(const std::optional<NamePattern>& pattern, const QString& input,
                        const QString& folder, const QString& outputFolder, bool keepFolders) {
    // A pattern wins over keepFolders, since patternFor has already put the folder into it.
    if (pattern)
        return namedByPattern(*pattern, input, folder, outputFolder);
    if (keepFolders)
        return joinPath(outputFolder, keptMp3Path(folder, fileNameOf(input)));
    return destinationFor(outputFolder, input);
}

// An input that is not there is said to be missing (a folder given by a wrong name has no
// extension, and that is not what is wrong with it).
std::optional<QString> missingInput(const QString& input) {
    const FileProbe probe = probeFile(input);
    if (probe.kind != FileKind::Missing)
        return std::nullopt;
    // No error, no such file, or a non-folder on the way all count as simply absent. Any other
    // error is named by the system's text.
    const bool absent = !probe.error || probe.error == std::errc::no_such_file_or_directory ||
                        probe.error == std::errc::not_a_directory;
    // When a part of the path is in the way, that obstacle is named instead of either text.
    return u"Cannot read " + input + u": " +
           obstacleOnTheWayTo(input).value_or(absent ? QStringLiteral("it does not exist")
                                                     : systemErrorText(probe.error.value()));
}

QString numbered(const QString& relative, int number) {
    const qsizetype dot = relative.lastIndexOf(u'.');
    const qsizetype slash = relative.lastIndexOf(u'/');
    // A dot before the last slash belongs to a folder name, so the number then goes at the end:
    // "a.b/Track" with 2 gives "a.b/Track (2)".
    const qsizetype cut = dot > slash ? dot : relative.size();
    QString base = relative.left(cut);
    // "Title (2)" numbered again is "Title (3)", not "Title (2) (3)".
    const QString previous = u" (" + QString::number(number - 1) + u')';
    // "Track (2).mp3" with 3 loses " (2)" and becomes "Track (3).mp3". For number 2 nothing is
    // stripped.
    if (number > 2 && base.endsWith(previous))
        base.chop(previous.size());
    return base + u" (" + QString::number(number) + u')' + relative.mid(cut);
}

QString absoluteOf(const QString& path) {
    // A batch never changes its folder: asked once, not for every file of a library.
    static const QString current = QDir::currentPath();
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : current + u'/' + path);
}

QString canonicalOf(const QString& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(nativePath(path), error);
    return error ? path : fromNativePath(resolved);
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/song.ogg", and a name with no slash at all, both give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<QString> relativeInside(const QString& root, const QString& path) {
    // The slash stops "/lib" from matching "/library/a.ogg".
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix))
        return std::nullopt;
    return path.mid(prefix.size());
}

QueuedPlace listedPlace(const QString& name, const QString& currentFolder) {
    const QString relative = QDir::cleanPath(
        QDir(currentFolder).relativeFilePath(QDir(currentFolder).absoluteFilePath(name)));
    // Names outside the current folder get an empty place. "rock/a.ogg" gives {current, "rock"},
    // and "a.ogg" gives {current, ""}.
    if (relative.startsWith(u"../") || relative == u".." || QDir::isAbsolutePath(relative))
        return {};
    const qsizetype slash = relative.lastIndexOf(u'/');
    return {currentFolder, slash < 0 ? QString() : relative.left(slash)};
}

QString walkedFolder(const QString& row, const QString& root) {
    // `root` is taken to be a prefix of `row` ending in "/", as notePlaces passes it:
    // "/lib/rock/a.ogg" with "/lib/" gives "rock".
    const QString relative = row.mid(root.size());
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

} // namespace varomel
