#include "platform/ProcessIdentity.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace varomel {

std::optional<qint64> processStartTime(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    buffer[got] = '\0';
    // "PID (NAME) STATE ..." where NAME may hold spaces and parentheses: the fields are
    // counted from the last ')'; the state is the 3rd field and the start time the 22nd.
    const std::string_view stat(buffer, static_cast<std::size_t>(got));
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string_view::npos)
        return std::nullopt;
    const char* field = buffer + afterName + 1;
    for (int number = 3; number <= 22; ++number) {
        while (*field == ' ')
            ++field;
        if (*field == '\0')
            return std::nullopt;
        if (number == 3 && (*field == 'Z' || *field == 'X'))
            return std::nullopt; // it has ended; only its parent has not heard yet
        if (number == 22)
            return std::strtoll(field, nullptr, 10);
        while (*field != ' ' && *field != '\0')
            ++field;
    }
    return std::nullopt;
}

bool processStillRuns(qint64 pid, qint64 started) {
    const std::optional<qint64> now = processStartTime(pid);
    return now && *now == started;
}

} // namespace varomel
