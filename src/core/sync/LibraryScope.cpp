/*
 * Records what a batch walked of the library and answers, for a source path the record knows,
 * whether it is there, gone or away. Folder and file arguments are kept with links resolved.
 * noteListed maps each folder that the last argument's walk listed into that resolved form, so
 * that look can compare record paths with it. look finds the argument a path lies under and lstats
 * the path. When the path is missing, it climbs the folders above through stateOf, which stats
 * each folder once and caches the result. addFolder must come before the noteListed calls of its
 * walk.
 */
#include "sync/LibraryScope.h"

#include "platform/files/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace varomel {

namespace {

QString withSlash(QString folder) {
    // The final slash makes prefix tests stop at a name boundary: "/music/" does not match
    // "/musicals/x.ogg".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The folder holding `path`, ending in "/"; `path` may end in "/" itself.
QString folderAbove(const QString& path) {
    // A path ending in "/" is searched from its second-to-last character, so its own slash is
    // skipped: "/a/b/" and "/a/b.ogg" both give "/a/". With no slash the result is empty.
    const qsizetype slash = path.lastIndexOf(u'/', path.endsWith(u'/') ? -2 : -1);
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

QString resolvedPath(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(nativePath(absolute), error);
    // canonical fails when any part of the path does not exist, so a missing path keeps its
    // absolute, cleaned form with no link resolved.
    return error ? absolute : fromNativePath(resolved);
}

void LibraryScope::addFolder(const QString& folder) {
    const QString resolved = withSlash(resolvedPath(folder));
    m_folders.push_back(resolved);
    // Both forms are kept so that noteListed can translate walk paths. With walked "lib/" and
    // resolved "/mnt/music/", a listing of "lib/rock/" is stored as "/mnt/music/rock/".
    m_arguments.push_back({QDir::cleanPath(folder) + u'/', resolved});
}

void LibraryScope::addFile(const QString& file) {
    m_files.push_back(resolvedPath(file));
}

void LibraryScope::noteUnreadable(const QString& why) {
    m_unreadable << why;
}

void LibraryScope::noteListed(const QString& walked, qsizetype matched) {
    // Only listings under the last added argument count; one outside it, or one before any
    // addFolder, is dropped.
    if (m_arguments.empty() || !walked.startsWith(m_arguments.back().walked))
        return;
    FolderArgument& argument = m_arguments.back();
    m_listed.insert(argument.resolved + walked.mid(argument.walked.size()));
    // Once set, it stays set for later folders that match nothing.
    argument.holdsFiles = argument.holdsFiles || matched > 0;
}

bool LibraryScope::holdsFiles(const QString& folder) const {
    return std::any_of(m_arguments.begin(), m_arguments.end(), [&folder](const auto& argument) {
        return argument.resolved == folder && argument.holdsFiles;
    });
}

void LibraryScope::noteHoldsNone(const QString& folder) {
    if (std::find(m_holdingNone.begin(), m_holdingNone.end(), folder) == m_holdingNone.end())
        m_holdingNone.push_back(folder);
}

// Folder arguments are tried before files, in the order they were added; the first match wins.
std::optional<QString> LibraryScope::placeOf(const QString& path) const {
    for (const QString& folder : m_folders)
        if (path.startsWith(folder))
            return folder;
    for (const QString& file : m_files)
        if (path == file)
            return file;
    return std::nullopt;
}

const LibraryScope::FolderState& LibraryScope::stateOf(const QString& folder) const {
    auto known = m_states.constFind(folder);
    if (known != m_states.cend())
        return known.value();
    FolderState state;
    struct stat info {};
    // chopped(1) drops the final slash so that stat sees the folder itself. A folder that exists
    // but was not listed in this run stays Unread, as does one that stat fails on for another
    // reason.
    const QByteArray native = nativeBytes(folder.chopped(1));
    if (::stat(native.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            state.kind = FolderState::NowAFile;
        else if (m_listed.contains(folder))
            state = {FolderState::Listed, quint64(info.st_dev)};
    } else if (errno == ENOTDIR) {
        state.kind = FolderState::Missing; // a folder above it is not one: that one is said
    } else if (errno == ENOENT && ::lstat(native.constData(), &info) != 0 && errno == ENOENT) {
        state.kind = FolderState::Missing; // not a link that leads nowhere: nothing at all
    }
    return *m_states.insert(folder, state);
}

LibraryScope::Look LibraryScope::look(const QString& path, quint64 device) const {
    const std::optional<QString> place = placeOf(path);
    // Any unreadable part of the library makes every answer Unknown, so nothing is called gone
    // after an incomplete read.
    if (!place || !m_unreadable.isEmpty())
        return {};
    const auto away = [](const QString& folder, Absence absence) {
        return Look{Presence::Away, folder.chopped(1), absence};
    };
    if (std::find(m_holdingNone.begin(), m_holdingNone.end(), *place) != m_holdingNone.end())
        return away(*place, Absence::HoldsNone);
    const QByteArray native = nativeBytes(path);
    struct stat info {};
    // lstat, so a link counts as There even when its target is missing.
    if (::lstat(native.constData(), &info) == 0)
        return {Presence::There, {}, {}};
    // A file argument has no final "/" and so no folder to climb: a named file that is missing
    // stays Unknown.
    if ((errno != ENOENT && errno != ENOTDIR) || !place->endsWith(u'/'))
        return {};
    // The nearest folder above it that is there: listed in this run, on the source's device.
    for (QString folder = folderAbove(path); folder.size() >= place->size();
         folder = folderAbove(folder)) {
        // The climb ends at the argument itself. For place "/m/" and path "/m/a/b.ogg" it tries
        // "/m/a/", then "/m/".
        const FolderState& state = stateOf(folder);
        switch (state.kind) {
        case FolderState::Listed:
            // A device of 0 skips the device check, and only the listing counts.
            if (device != 0 && state.device != device)
                return away(folder, Absence::OtherDevice);
            return {Presence::Gone, {}, {}};
        case FolderState::Missing:
            continue;
        case FolderState::NowAFile:
            return away(folder, Absence::NowAFile);
        case FolderState::Unread:
            return {};
        }
    }
    return {};
}

} // namespace varomel
