#pragma once

#include "platform/Failure.h"

#include <compare>
#include <optional>
#include <QList>
#include <QString>

namespace varomel {

// Which entries a listing returns besides plain files. An entry is returned only when the
// mask asks for each of its attributes: a hidden folder needs both Hidden and Folders.
namespace ListMask {
inline constexpr int Hidden = 2;
inline constexpr int System = 4;
inline constexpr int Folders = 16;
} // namespace ListMask

// What makes a folder itself rather than one of the paths that lead to it (a link, a mount).
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend auto operator<=>(const FolderIdentity&, const FolderIdentity&) = default;
};

// One entry of a folder listing. Hidden means the name begins with "."; system means the
// entry is neither a regular file nor a folder (a device, a socket, a pipe, a broken link).
// Links count as what they point to.
struct DirectoryEntry {
    QString name;
    bool isFolder = false;
    bool hidden = false;
    bool system = false;
    std::optional<FolderIdentity> identity; // folders only, when their attributes can be read
    int error = 0;           // why the attributes could not be read (the system's error number)
    bool brokenLink = false; // a link whose target cannot be looked at (`error` says why)
};

// The entries of one folder whose names match the wildcard pattern (see matchesWildcard) and
// whose attributes the mask asks for, sorted by name, case-blind, as an NTFS folder lists
// them; "." and ".." never appear. A folder that does not exist lists nothing; any other
// failure, one that this user may not read included, names the folder and what went wrong.
Result<QList<DirectoryEntry>> listDirectory(const QString& folder, const QString& pattern,
                                            int mask);

// Whether a folder listing for a walk names the links whose target cannot be looked at.
enum class BrokenLinks { Leave, List };

// The folders that a listing with the Folders mask would return (hidden folders not among
// them), without the plain files it would return beside them, which walks do not need.
// A folder whose attributes cannot be read is among them, without identity; with
// BrokenLinks::List, so is each link that is not hidden and whose target cannot be looked at
// (brokenLink): it may have led to a folder.
Result<QList<DirectoryEntry>> listSubfolders(const QString& folder,
                                             BrokenLinks links = BrokenLinks::Leave);

// The identity of an existing folder, following links.
std::optional<FolderIdentity> identityOf(const QString& folder);

// The identity of any existing file or folder, following links (device and inode number).
// A file system in user space (FUSE) may give one file another number under another
// spelling of its name, so two different numbers do not prove two files.
std::optional<FolderIdentity> fileIdentityOf(const QString& path);

// Whether the folder's file system takes names that differ only in case for one name, as
// FAT and exFAT do. Asked of the file system itself: a file is made under one spelling and
// looked for under another. False when nothing can be made in the folder.
bool folderFoldsCase(const QString& folder);

// A name with the case of each ASCII letter swapped: the spelling a case-blind file system
// takes for the same name.
QByteArray swappedCase(const QByteArray& name);

} // namespace varomel
