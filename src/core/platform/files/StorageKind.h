#pragma once

#include <optional>
#include <QString>
#include <string>
#include <sys/types.h>

namespace varomel {

// Where a folder's files are kept, as far as how soon they must reach the device goes.
enum class Storage {
    // A disk built into the machine under a local file system: what the system has not
    // written yet survives anything but a power cut, so one sync at the end suffices.
    FixedDisk,
    // Anything that may go away with a file's blocks still in memory: a stick or card (USB,
    // MMC, a device that says it is removable, or an encrypted or mapped device on one), FAT
    // and exFAT, FUSE, network file systems, and whatever cannot be told apart from them.
    MayBePulled,
};

// What the system says of the device under a folder: all that decides its Storage.
struct StorageFacts {
    unsigned long fileSystem = 0; // statfs's magic number
    bool removableDisk = true;    // on a disk that may be pulled, or on no disk that answers
    dev_t device = 0;             // the file system's device number
};

// The facts of the file system that holds an open folder; none when it cannot be asked.
std::optional<StorageFacts> storageFactsOf(int folder);

// Whether a block device is or lies on a disk that may be pulled: one the system reaches over
// USB, MMC or FireWire or that says it is removable, or a mapped device (LUKS, LVM: dm-N)
// with such a disk under it. `sysfs` is where the kernel's device tree is mounted. True for
// a device the tree does not know (an anonymous one, say): the worst is assumed.
bool isRemovableDevice(dev_t device, const std::string& sysfs = "/sys");

// The kind of storage those facts describe.
Storage storageFor(const StorageFacts& facts);

struct StorageProbe {
    Storage storage = Storage::MayBePulled;
    dev_t device = 0; // the file system's device number; 0 when the folder cannot be read
};

// What kind of storage holds the folder (an existing one).
StorageProbe probeStorage(const QString& folder);

} // namespace varomel
