#include "platform/files/StorageKind.h"

#include "platform/files/Descriptor.h"
#include "platform/files/NativePath.h"

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace varomel {

namespace {

namespace fs = std::filesystem;

// File systems that live on a local block device and keep what a sync wrote. FAT and exFAT
// (sticks and cards), FUSE and network file systems are not among them.
constexpr std::array<unsigned long, 5> kLocalFileSystems{
    0xEF53,     // ext2, ext3, ext4
    0x58465342, // XFS
    0x9123683E, // Btrfs
    0xF2F52010, // F2FS
    0x01021994, // tmpfs: nothing to sync at all
};
constexpr unsigned long kTmpfs = 0x01021994;

// A mapped device stacked on others is no deeper than this in practice (LVM on LUKS on a
// partition); the limit only ends a loop in a tree that is not what it should be.
constexpr int kDeepestStack = 8;

std::string readFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// `where` is a block device's folder in the device tree, links resolved.
bool isRemovableDeviceAt(const std::string& where, int depth) {
    for (const char* bus : {"/usb", "/mmc", "/firewire", "/ieee1394", "/memstick"})
        if (where.find(bus) != std::string::npos)
            return true;
    // A mapped device's own flag says nothing: the disks under it decide.
    std::error_code error;
    if (depth < kDeepestStack) {
        bool anyBelow = false;
        for (const fs::directory_entry& below : fs::directory_iterator(where + "/slaves", error)) {
            anyBelow = true;
            const fs::path disk = fs::canonical(below.path(), error);
            if (error || isRemovableDeviceAt(disk.string(), depth + 1))
                return true;
        }
        if (anyBelow)
            return false;
    }
    // A partition's removable flag sits with its disk, one folder up.
    const bool isPartition = fs::exists(where + "/partition", error);
    return readFirstLine(where + (isPartition ? "/../removable" : "/removable")) != "0";
}

} // namespace

bool isRemovableDevice(dev_t device, const std::string& sysfs) {
    const std::string link =
        sysfs + "/dev/block/" + std::to_string(major(device)) + ':' + std::to_string(minor(device));
    std::error_code error;
    const std::string where = fs::canonical(link, error).string();
    if (error) // no block device to ask (an anonymous one, say): assume the worst
        return true;
    return isRemovableDeviceAt(where, 0);
}

std::optional<StorageFacts> storageFactsOf(int folder) {
    struct stat status {};
    struct statfs system {};
    if (::fstat(folder, &status) != 0 || ::fstatfs(folder, &system) != 0)
        return std::nullopt;
    StorageFacts facts{static_cast<unsigned long>(system.f_type), true, status.st_dev};
    // Only a local file system's disk is worth asking: anything else may be pulled anyway.
    if (storageFor({facts.fileSystem, false, facts.device}) == Storage::FixedDisk)
        facts.removableDisk = facts.fileSystem != kTmpfs && isRemovableDevice(status.st_dev);
    return facts;
}

Storage storageFor(const StorageFacts& facts) {
    bool local = false;
    for (const unsigned long type : kLocalFileSystems)
        local = local || facts.fileSystem == type;
    const bool fixed = local && (facts.fileSystem == kTmpfs || !facts.removableDisk);
    return fixed ? Storage::FixedDisk : Storage::MayBePulled;
}

StorageProbe probeStorage(const QString& folder) {
    // A folder this user may not list can still be asked about.
    const Descriptor open(
        ::open(nativeBytes(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<StorageFacts> facts =
        open.isOpen() ? storageFactsOf(open.get()) : std::nullopt;
    if (!facts)
        return {};
    return {storageFor(*facts), facts->device};
}

} // namespace varomel
