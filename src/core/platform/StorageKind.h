#pragma once

#include <QString>
#include <sys/types.h>

namespace varomel {

// Where a folder's files are kept, as far as how soon they must reach the device goes.
enum class Storage {
    // A disk built into the machine under a local file system: what the system has not
    // written yet survives anything but a power cut, so one sync at the end suffices.
    FixedDisk,
    // Anything that may go away with a file's blocks still in memory: a stick or card (USB,
    // MMC, a device that says it is removable), FAT and exFAT, FUSE, network file systems,
    // and whatever cannot be told apart from them.
    MayBePulled,
};

struct StorageProbe {
    Storage storage = Storage::MayBePulled;
    dev_t device = 0; // the file system's device number; 0 when the folder cannot be read
};

// What kind of storage holds the folder (an existing one).
StorageProbe probeStorage(const QString& folder);

} // namespace varomel
