#pragma once

#include "platform/Failure.h"
#include "platform/files/Descriptor.h"
#include "platform/files/StorageKind.h"
#include "record/NameKey.h"

#include <optional>
#include <QString>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace varomel {

// How the record keeps its journal, and how long each commit waits for the device.
enum class RecordJournal {
    // A fixed local disk: several batches share the log's memory map safely and a commit
    // waits for no disk (synchronous=NORMAL); the run's closing sync takes the log along.
    WriteAheadLog,
    // Anything that may be pulled: a rollback journal, each commit synced (synchronous=FULL).
    Rollback,
};

// What the output folder's device asks of a run, drawn from one look at it.
struct DevicePolicy {
    bool mayBePulled = true;
    // Each delivery is the file's sync, the rename, the folder's sync, before the file counts
    // as delivered, and a removal's folder is synced before the run's closing line. Otherwise
    // the run syncs the file system once when it ends.
    bool syncEachChange = true;
    RecordJournal journal = RecordJournal::Rollback;
    friend bool operator==(const DevicePolicy&, const DevicePolicy&) = default;
};

// The policy for a device as the system describes it. A local file system on a removable
// disk (ext4 on a USB stick, LUKS on a card) may be pulled as much as FAT on one may.
DevicePolicy devicePolicy(const StorageFacts& facts);

// The finest step of a file's modification time that the file system keeps, by its type
// alone (FAT two seconds, exFAT 10 ms, NTFS 100 ns); for what cannot be told by the type
// (FUSE), the coarsest.
qint64 timeGranularityOfType(unsigned long fileSystem);

// A file as a run judged it at a name: what must still lie there, unchanged, when the run
// replaces or removes it. Its identity (device and number) counts only where the file system
// keeps one for a file: FAT, exFAT and FUSE file systems number a file anew once it has left
// their cache.
// What the file system says of the file at `name` in `folder` now, not following a link: past
// the moment a FUSE file system's answers are cached for, in which another spelling of the
// name on a case-blind stick may still show a file as it was before a write. 0, or the
// system's error.
int lookNow(int folder, const char* name, struct stat& out);

struct JudgedFile {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    std::optional<std::pair<quint64, quint64>> identity;
    bool isIn(const struct stat& now) const;
};

// A name in a folder below the output folder: the folder, open, and the name's bytes there;
// `path` is the whole path, for messages.
struct PlaceInFolder {
    Descriptor folder;
    QByteArray name;
    QString path;
};

// The output folder of a batch, opened once, and what its device is and does, asked once.
// Every file a batch makes, renames or removes there, and its record, is reached through it,
// relative to the folder's descriptor and never through a link: a link below the output
// folder (planted, or made by another program) is refused with a failure that names it, so
// nothing is written or removed outside the folder. The path to the output folder itself
// may pass links: the user named it.
class OutputDirectory {
public:
    enum class Access {
        ReadOnly, // --dry-run: nothing is made, not even a probe file
        Write,
    };
    enum class Folders { Existing, Make };

    OutputDirectory() = default; // no folder
    // Opens the folder (which may be missing: it then names nothing, and is described by the
    // nearest folder above it that exists) and probes its device. With Write access one probe
    // file is made and removed there to ask how names and times are kept; without it, the
    // file system's type answers.
    static OutputDirectory open(const QString& folder, Access access);

    bool isOpen() const { return m_root.isOpen(); }
    const QString& path() const { return m_path; }
    int descriptor() const { return m_root.get(); }
    NameComparison names() const { return m_names; }
    qint64 timeGranularityNs() const { return m_timeGranularityNs; }
    const DevicePolicy& policy() const { return m_policy; }
    // Whether a file's device and number tell it apart here for as long as it exists.
    bool keepsIdentities() const { return m_keepsIdentities; }
    // Whether the file system keeps each file's number and change time as the file's own from
    // run to run (a native local one: ext4, XFS, Btrfs, F2FS, tmpfs), so that they show an
    // edit that put back a file's size and time. FAT, exFAT, FUSE and network file systems
    // make them up or let them drift.
    bool keepsChangeTimes() const { return m_keepsChangeTimes; }

    // A path below the output folder, checked: relative, '/'-separated, no empty, "." or ".."
    // part. The failure says what is wrong with it.
    static Result<QStringList> checkedParts(const QString& relative);

    // Where the file `relative` goes: its folder, opened below the output folder one part
    // at a time without following a link, and made where missing with Folders::Make. The
    // failure's text is the cause alone ("P is a link to T, ...", "P is a file, not a
    // folder", the system's text), for the caller to say what it was doing.
    Result<PlaceInFolder> place(const QString& relative, Folders folders) const;
    // What lies at `relative` itself (a link is not followed); none when nothing does or it
    // cannot be reached.
    std::optional<struct stat> statusOf(const QString& relative) const;
    // The regular file at `relative`, opened for reading without following a link.
    Result<Descriptor> openToRead(const QString& relative) const;
    // Removes the file at `relative` when it is still the file judged: it is renamed to a
    // private name without replacing anything, looked at there, where nothing else writes,
    // and removed, or renamed back when it is not the file judged. Where the file system
    // cannot rename without replacing, it is looked at once right before it is removed. False
    // when nothing is there, or another file that stays.
    Result<bool> remove(const QString& relative, const JudgedFile& judged);
    // Renames the file at `relative` to a free hidden name beginning ".varomel-kept-" in its
    // folder, which no run removes: a file that is nobody's to remove. That name.
    Result<QString> setAside(const QString& relative);
    // Removes the folders of `relative` that are left empty, from its own up to the output
    // folder (which stays).
    void removeEmptyFolders(const QString& relative);
    // Makes the removals reach the device as the policy says: each changed folder synced
    // where the device may be pulled, else one sync of the file system. The failures.
    std::vector<Failure> syncRemovals();

    // The path SQLite opens the record `name` by: the folder's own path with no link in it,
    // so that SQLite's refusal of links (SQLITE_OPEN_NOFOLLOW) concerns the record alone.
    // A link at `name` is refused, saying where it points.
    Result<QString> recordPath(const QString& name) const;
    // Renames `name` to `aside` in the output folder itself; false when it cannot.
    bool renameAside(const QString& name, const QString& aside) const;

private:
    Result<Descriptor> openFolder(const QStringList& parts, qsizetype count, Folders folders) const;
    void noteChanged(const QStringList& parts, qsizetype folderParts);
    void probe(const QString& existing);

    QString m_path;
    Descriptor m_root;
    Access m_access = Access::ReadOnly;
    NameComparison m_names;
    qint64 m_timeGranularityNs = 1;
    bool m_keepsIdentities = false;
    DevicePolicy m_policy;
    bool m_keepsChangeTimes = false;
    std::set<QString> m_changed; // folders (below the output folder) that lost an entry
    // The folder statusOf looked into last, kept open for the next file there (a plan looks
    // at a library's MP3 files folder by folder); forgotten whenever the run changes a folder.
    mutable QString m_lookedInto;
    mutable Descriptor m_lookedIntoFd;
};

} // namespace varomel
