#include "platform/process/ProcessGroup.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace varomel {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The state letter and process group of a process, from /proc/PID/stat: "PID (NAME) S PPID
// PGRP ...", where NAME may hold spaces and parentheses.
bool runsInGroup(int procFolder, const char* pid, qint64 group) {
    char path[64];
    ::snprintf(path, sizeof path, "%s/stat", pid);
    const int fd = ::openat(procFolder, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    const std::string_view stat(buffer, static_cast<std::size_t>(got));
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string_view::npos || afterName + 4 >= stat.size())
        return false;
    const char state = stat[afterName + 2];
    long long parent = 0;
    long long pgrp = 0;
    buffer[got] = '\0';
    if (::sscanf(buffer + afterName + 4, "%lld %lld", &parent, &pgrp) != 2)
        return false;
    return pgrp == group && state != 'Z' && state != 'X';
}

bool groupHasLiveMember(qint64 group) {
    const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc)
        return true; // no way to tell zombies apart: what kill() found counts
    const int procFolder = ::dirfd(proc.get());
    while (const dirent* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
            runsInGroup(procFolder, entry->d_name, group))
            return true;
    }
    return false;
}

} // namespace

bool processGroupRuns(qint64 group) {
    if (group <= 0 || ::kill(-static_cast<pid_t>(group), 0) != 0)
        return false;
    return groupHasLiveMember(group);
}

} // namespace varomel
