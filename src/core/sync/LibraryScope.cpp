#include "sync/LibraryScope.h"

#include "platform/files/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace varomel {

QString resolvedPath(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(nativePath(absolute), error);
    return error ? absolute : fromNativePath(resolved);
}

void LibraryScope::addFolder(const QString& folder) {
    QString resolved = resolvedPath(folder);
    if (!resolved.endsWith(u'/'))
        resolved += u'/';
    m_folders.push_back(resolved);
}

void LibraryScope::addFile(const QString& file) {
    m_files.push_back(resolvedPath(file));
}

void LibraryScope::noteUnreadable(const QString& why) {
    m_unreadable << why;
}

void LibraryScope::noteHoldsNone(const QString& folder) {
    m_holdingNone.push_back(folder);
}

std::optional<QString> LibraryScope::placeOf(const QString& path) const {
    for (const QString& folder : m_folders)
        if (path.startsWith(folder))
            return folder;
    for (const QString& file : m_files)
        if (path == file)
            return file;
    return std::nullopt;
}

LibraryScope::Presence LibraryScope::presenceOf(const QString& path) const {
    const std::optional<QString> place = placeOf(path);
    if (!place || !m_unreadable.isEmpty() ||
        std::find(m_holdingNone.begin(), m_holdingNone.end(), *place) != m_holdingNone.end())
        return Presence::Unknown;
    struct stat info {};
    if (::lstat(nativeBytes(path).constData(), &info) == 0)
        return Presence::There;
    return errno == ENOENT ? Presence::Gone : Presence::Unknown;
}

} // namespace varomel
