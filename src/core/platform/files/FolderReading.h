#pragma once

// The system's part of a folder listing (see DirectoryListing.h), one implementation per
// system, chosen by CMake: DirectoryListingPosix.cpp here.

#include "platform/files/DirectoryListing.h"

namespace varomel {

// What one listing asks for.
struct ListingRequest {
    QString pattern;
    int mask = 0;
    bool foldersOnly = false; // plain files are not wanted: skip them without a look
    bool brokenLinks = false; // with foldersOnly: links that lead nowhere are wanted too
};

// Whether the mask asks for each of the entry's attributes.
bool maskAllows(const DirectoryEntry& entry, int mask);

// The entries of one folder that the request asks for, in no particular order. A folder that
// does not exist lists nothing; any other failure names the folder and what went wrong.
Result<QList<DirectoryEntry>> readFolder(const QString& folder, const ListingRequest& request);

} // namespace varomel
