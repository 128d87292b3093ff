#include "platform/StorageKind.h"

#include "platform/NativePath.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace varomel {

namespace {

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

std::string readFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// A device the system reaches over USB, MMC or FireWire, or that says it is removable.
bool isRemovableDevice(dev_t device) {
    const std::string link =
        "/sys/dev/block/" + std::to_string(major(device)) + ':' + std::to_string(minor(device));
    std::error_code error;
    const std::string where = std::filesystem::canonical(link, error).string();
    if (error) // no block device to ask (an anonymous one, say): assume the worst
        return true;
    for (const char* bus : {"/usb", "/mmc", "/firewire", "/ieee1394", "/memstick"})
        if (where.find(bus) != std::string::npos)
            return true;
    // A partition's removable flag sits with its disk, one folder up.
    const bool isPartition = std::filesystem::exists(where + "/partition", error);
    return readFirstLine(where + (isPartition ? "/../removable" : "/removable")) != "0";
}

} // namespace

StorageProbe probeStorage(const QString& folder) {
    const QByteArray path = nativeBytes(folder);
    struct stat status {};
    struct statfs system {};
    if (::stat(path.constData(), &status) != 0 || ::statfs(path.constData(), &system) != 0)
        return {};
    const auto type = static_cast<unsigned long>(system.f_type);
    bool fixed = false;
    for (const unsigned long local : kLocalFileSystems)
        fixed = fixed || type == local;
    if (fixed && type != kTmpfs)
        fixed = !isRemovableDevice(status.st_dev);
    return {fixed ? Storage::FixedDisk : Storage::MayBePulled, status.st_dev};
}

} // namespace varomel
