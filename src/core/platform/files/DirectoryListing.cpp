#include "platform/files/DirectoryListing.h"

#include "platform/files/FolderReading.h"

#include <algorithm>

namespace varomel {

namespace {

// NTFS compares names by their upper-case forms, one UTF-16 unit at a time.
char16_t upperUnit(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= u'a' && u <= u'z' ? char16_t(u - 0x20) : u;
    return c.toUpper().unicode();
}

int compareUpper(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = upperUnit(a[i]), y = upperUnit(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Sorted as an NTFS folder lists its names; names that differ only in case keep a fixed order.
void sortLikeFolderListing(QList<DirectoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        const int byUpper = compareUpper(a.name, b.name);
        return byUpper != 0 ? byUpper < 0 : a.name < b.name;
    });
}

} // namespace

bool maskAllows(const DirectoryEntry& entry, int mask) {
    return (!entry.hidden || (mask & ListMask::Hidden)) &&
           (!entry.system || (mask & ListMask::System)) &&
           (!entry.isFolder || (mask & ListMask::Folders));
}

Result<QList<DirectoryEntry>> listDirectory(const QString& folder, const QString& pattern,
                                            int mask) {
    Result<QList<DirectoryEntry>> entries = readFolder(folder, {pattern, mask, false});
    if (entries)
        sortLikeFolderListing(*entries);
    return entries;
}

Result<QList<DirectoryEntry>> listSubfolders(const QString& folder, BrokenLinks links) {
    Result<QList<DirectoryEntry>> entries = readFolder(
        folder, {QStringLiteral("*"), ListMask::Folders, true, links == BrokenLinks::List});
    if (entries)
        sortLikeFolderListing(*entries);
    return entries;
}

} // namespace varomel
