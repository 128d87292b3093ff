// The folder listing on POSIX systems: readdir, with the entry types it gives and a stat
// where it gives none.

#include "platform/files/FolderReading.h"
#include "platform/files/NativePath.h"
#include "platform/files/Wildcard.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {

namespace {

FolderIdentity identityFrom(const struct stat& info) {
    return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

// Asked only of an entry whose type readdir did not tell and that cannot be looked at.
bool isLinkAt(int folderFd, const dirent& raw) {
    struct stat itself {};
    return fstatat(folderFd, raw.d_name, &itself, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(itself.st_mode);
}

// Fills in what the name and the file's type say. readdir usually tells the type; links and
// file systems that do not are asked with a stat that follows the link.
DirectoryEntry describe(int folderFd, const dirent& raw, const QString& name) {
    DirectoryEntry entry;
    entry.name = name;
    entry.hidden = name.startsWith(u'.');
    struct stat info {};
    const bool needsStat = raw.d_type == DT_DIR || raw.d_type == DT_LNK || raw.d_type == DT_UNKNOWN;
    if (needsStat) {
        if (fstatat(folderFd, raw.d_name, &info, 0) == 0) {
            entry.isFolder = S_ISDIR(info.st_mode);
            entry.system = !entry.isFolder && !S_ISREG(info.st_mode);
            if (entry.isFolder)
                entry.identity = identityFrom(info);
            return entry;
        }
        entry.error = errno;
        entry.brokenLink =
            raw.d_type == DT_LNK || (raw.d_type == DT_UNKNOWN && isLinkAt(folderFd, raw));
    }
    // Without a stat the directory entry's own type decides: a folder whose attributes
    // cannot be read stays a folder without identity; a broken link counts as a system entry.
    entry.isFolder = raw.d_type == DT_DIR;
    entry.system = raw.d_type != DT_DIR && raw.d_type != DT_REG;
    return entry;
}

bool isDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// A folder that is gone simply has nothing to list; one closed to this user is a failure
// that names it, so that a walk can say which folders it could not read.
bool listsNothing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

Failure unreadableFolder(const QString& folder, int error) {
    return {FailureNumber::PathFileAccess, QStringLiteral("DirectoryListing"),
            QStringLiteral("The folder \"%1\" cannot be read: %2.")
                .arg(folder, QString::fromLocal8Bit(std::strerror(error)))};
}

bool cannotBeFolder(const dirent& raw) {
    return raw.d_type != DT_DIR && raw.d_type != DT_LNK && raw.d_type != DT_UNKNOWN;
}

// Reads every entry of an open folder; false when reading stopped on an error.
bool readEntries(DIR* dir, const ListingRequest& request, QList<DirectoryEntry>& entries) {
    errno = 0;
    while (const dirent* raw = readdir(dir)) {
        if (isDotOrDotDot(raw->d_name) || (request.foldersOnly && cannotBeFolder(*raw)))
            continue;
        const QString name = fromNativeBytes(raw->d_name);
        if (!matchesWildcard(name, request.pattern))
            continue;
        DirectoryEntry entry = describe(dirfd(dir), *raw, name);
        const bool wanted =
            entry.brokenLink && request.foldersOnly
                ? request.brokenLinks && !entry.hidden
                : maskAllows(entry, request.mask) && (entry.isFolder || !request.foldersOnly);
        if (wanted)
            entries.append(std::move(entry));
        errno = 0;
    }
    return errno == 0;
}

} // namespace

Result<QList<DirectoryEntry>> readFolder(const QString& folder, const ListingRequest& request) {
    DIR* dir = opendir(nativeBytes(folder).constData());
    if (dir == nullptr) {
        const int error = errno;
        if (listsNothing(error))
            return QList<DirectoryEntry>();
        return std::unexpected(unreadableFolder(folder, error));
    }
    QList<DirectoryEntry> entries;
    const bool complete = readEntries(dir, request, entries);
    const int error = errno;
    closedir(dir);
    if (!complete && !listsNothing(error))
        return std::unexpected(unreadableFolder(folder, error));
    return entries;
}

std::optional<FolderIdentity> fileIdentityOf(const QString& path) {
    struct stat info {};
    if (stat(nativeBytes(path).constData(), &info) != 0)
        return std::nullopt;
    return identityFrom(info);
}

namespace {

// Makes a probe file in the folder and asks whether another spelling of its name finds it.
// `otherSpelling` turns the made name (its last part) into the spelling looked up.
std::optional<bool> findsOtherSpelling(const QString& folder, const QByteArray& prefix,
                                       QByteArray (*otherSpelling)(const QByteArray&)) {
    QByteArray probe = nativeBytes(folder) + "/" + prefix + "XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    const qsizetype nameStart = probe.lastIndexOf('/') + 1;
    const QByteArray other = probe.left(nameStart) + otherSpelling(probe.mid(nameStart));
    struct stat info {};
    const bool found = ::lstat(other.constData(), &info) == 0;
    ::unlink(probe.constData());
    return found;
}

} // namespace

QByteArray swappedCase(const QByteArray& name) {
    QByteArray other = name;
    for (char& c : other)
        c = std::islower(static_cast<unsigned char>(c)) ? char(std::toupper(c))
                                                        : char(std::tolower(c));
    return other;
}

bool folderFoldsCase(const QString& folder) {
    // "varomel-case" holds only lower-case letters; the random tail may hold either case.
    return findsOtherSpelling(folder, ".varomel-case-", swappedCase).value_or(false);
}

std::optional<FolderIdentity> identityOf(const QString& folder) {
    struct stat info {};
    if (stat(nativeBytes(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return identityFrom(info);
}

} // namespace varomel
