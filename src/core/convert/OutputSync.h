#pragma once

#include "platform/Failure.h"
#include "platform/files/StorageKind.h"

#include <map>
#include <QString>
#include <vector>

namespace varomel {

// When a run's MP3 files must reach their device. On a stick, a card, FUSE or a network
// folder each file is synced as it is delivered, so that a file reported converted survives
// the device being pulled. On a fixed disk a sync a file would only slow a run of many small
// files: their blocks are written out as the system sees fit, and the run syncs each file
// system it wrote to once, when it ends, before it reports its end. Decided once per file
// system, the first time a run delivers there.
class OutputSync {
public:
    OutputSync() = default;
    OutputSync(const OutputSync&) = delete;
    OutputSync& operator=(const OutputSync&) = delete;

    // Whether a file delivered into `folder` must be synced before it counts as delivered.
    bool syncEachFileIn(const QString& folder);
    // Syncs every file system the run has delivered to (the renames that put the files in
    // place as well as the files themselves); what could not be synced comes back as failures.
    std::vector<Failure> syncAll();

private:
    struct FileSystem {
        Storage storage;
        QString folder; // one folder on it, to reach it by
    };
    std::map<dev_t, FileSystem> m_seen;
};

} // namespace varomel
