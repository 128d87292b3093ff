#pragma once

#include "platform/Failure.h"
#include "platform/files/Descriptor.h"
#include "record/OutputDirectory.h"

#include <QString>

namespace varomel {

// Copies a file byte for byte, replacing the target. A source that cannot be read is named
// alone ("Cannot read ..."); any other failure names both files and the cause.
Result<> copyFile(const QString& from, const QString& to);

// Delivers a file atomically: it is written under a short temporary name in the target's
// folder and renamed over the target only when complete, so a failed delivery leaves no
// truncated file and keeps an earlier file of that name, and a name as long as the folder's
// file system allows is reached. A read-only file of that name is refused; a name with a
// character the file system refuses says which. A full device fails as
// FailureNumber::DiskFull. With FileSync::Now the file is synced, renamed, and its folder
// synced, in that order, before the delivery counts: a device pulled at any moment then holds
// the complete file under its name or the earlier one. With FileSync::Later nothing is synced
// here: the caller syncs the file system later (see OutputSync).
enum class FileSync { Now, Later };
// What becomes of the file delivered: kept, or moved into place where that makes no difference
// to the delivered file (a converter's scratch file, which is removed next anyway): one file
// system, a plain file of this user's with one name, and a target folder that gives a new file
// nothing a moved one lacks (no group of its own, no default access list). Else it is copied.
enum class Source { Keep, MayMove };
Result<> deliverFile(const QString& from, const QString& to, FileSync sync = FileSync::Now,
                     Source source = Source::Keep);

// What a delivery does with a file that is already at the target's name when it is written.
enum class Arrival {
    Replace,       // the complete file is renamed over it
    KeepExisting,  // the name is taken only when free, checked as the name is written
    ReplaceJudged, // only the file judged is replaced, checked as the name is written
};

// A complete copy under a temporary name in the target's folder, waiting for its name.
struct PendingDelivery {
    Descriptor folder;    // the target's folder, open
    QByteArray temporary; // the copy's name there
    QByteArray name;      // the target's name there
    QString path;         // the target's path, for messages
    FileSync sync = FileSync::Now;
    qint64 size = 0;
    qint64 modifiedNs = 0; // as the file system keeps it; a rename does not change it
    quint64 device = 0;    // the copy's identity: what may be removed under its name
    quint64 inode = 0;
};

// The first half of deliverFile: the copy is written (and synced, unless `sync` says later)
// under a temporary name made from `temporaryPattern` (a name ending in "XXXXXX") in the
// target's folder, open in `to` (see OutputDirectory::place): nothing is written through a
// link at the name.
Result<PendingDelivery> prepareDelivery(const QString& from, PlaceInFolder to,
                                        const QString& temporaryPattern,
                                        FileSync sync = FileSync::Now,
                                        Source source = Source::Keep);
// The second half: the copy takes the target's name, and with FileSync::Now the folder is
// synced. With KeepExisting, a file that has appeared there meanwhile stays and the answer is
// false (the copy is removed); a file system that cannot rename without replacing has the
// name taken by an exclusive create first. With ReplaceJudged the copy and the file at the
// name swap names in one step, and the file that came out, under the copy's name where
// nothing else writes, is removed when it is the file `judged`, else swapped back (false);
// a file system that cannot swap has the name looked at once right before the rename. A
// name found free then is taken as with KeepExisting.
Result<bool> completeDelivery(const PendingDelivery& pending, const QString& from, Arrival arrival,
                              const JudgedFile& judged = {});
// Removes the copy of a delivery that will not be completed; a file that has taken its name
// stays.
void abandonDelivery(const PendingDelivery& pending);

// True when both paths name one existing file (through links as well).
bool isSameFile(const QString& first, const QString& second);

} // namespace varomel
