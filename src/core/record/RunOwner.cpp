#include "record/RunOwner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <QList>
#include <QSysInfo>
#include <string_view>
#include <unistd.h>

namespace varomel {

namespace {

// What /proc/PID/stat says of a process: "PID (NAME) STATE PPID ... STARTTIME ...", where
// NAME may hold spaces and parentheses, and the start time is the 22nd field.
struct ProcessStat {
    char state = 0;
    quint64 startTime = 0;
};

std::optional<ProcessStat> readProcessStat(qint64 pid) {
    char path[48];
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
    const std::string_view stat(buffer, static_cast<std::size_t>(got));
    // The name may hold ')', so the last one ends it; two more characters skip ') ' to reach the
    // state.
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string_view::npos || afterName + 2 >= stat.size())
        return std::nullopt;
    ProcessStat read;
    unsigned long long startTime = 0;
    // Fields 3 to 22: the state, 18 numbers we pass over, the start time.
    if (std::sscanf(buffer + afterName + 2,
                    "%c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
                    "%llu",
                    &read.state, &startTime) != 2)
        return std::nullopt;
    read.startTime = startTime;
    return read;
}

// The program's file name, as QLockFile names a lock's owner (and checks it in older runs).
QByteArray programName() {
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    // readlink does not end its text with a zero, and a length that fills the buffer may be cut
    // short, so it gives no name.
    if (length <= 0 || length == sizeof target)
        return {};
    QByteArray path(target, length);
    // Linux appends ' (deleted)', 10 characters, when the program's file has been replaced.
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    return path.mid(path.lastIndexOf('/') + 1);
}

std::optional<quint64> numberIn(const QByteArray& line) {
    bool ok = false;
    const quint64 number = line.toULongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

} // namespace

std::optional<quint64> processStartTime(qint64 pid) {
    const auto stat = readProcessStat(pid);
    return stat ? std::optional(stat->startTime) : std::nullopt;
}

RunOwner RunOwner::thisProcess() {
    const qint64 pid = ::getpid();
    return {pid,
            programName(),
            QSysInfo::machineHostName().toUtf8(),
            QSysInfo::machineUniqueId(),
            QSysInfo::bootUniqueId(),
            processStartTime(pid)};
}

QByteArray RunOwner::lockText() const {
    QByteArray text = QByteArray::number(pid) + '\n' + program + '\n' + host + '\n' + machineId +
                      '\n' + bootId + '\n';
    if (startTime)
        text += QByteArray::number(*startTime) + '\n';
    return text;
}

RunOwner RunOwner::fromLockText(qint64 pid, const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    RunOwner owner{pid, lines.value(1), lines.value(2), lines.value(3), lines.value(4), {}};
    // A missing or empty sixth line gives no start time, so the run is later judged without one.
    owner.startTime = numberIn(lines.value(5));
    return owner;
}

bool RunOwner::onThisComputer() const {
    static const QByteArray ourMachine = QSysInfo::machineUniqueId();
    static const QByteArray ourHost = QSysInfo::machineHostName().toUtf8();
    // Machine ids decide when both are known; otherwise an empty host counts as this computer.
    if (!machineId.isEmpty() && !ourMachine.isEmpty())
        return machineId == ourMachine;
    return host.isEmpty() || host == ourHost;
}

bool RunOwner::stillRuns() const {
    if (!onThisComputer())
        return true;
    if (!bootId.isEmpty() && bootId != QSysInfo::bootUniqueId())
        return false;
    // Signal 0 only checks that the process exists; a failure other than ESRCH, such as EPERM,
    // means it exists.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
        return false;
    // Another user's process may be hidden from /proc: it exists, as kill() said.
    const auto stat = readProcessStat(pid);
    if (!stat)
        return true;
    if (stat->state == 'Z' || stat->state == 'X')
        return false;
    // A differing start time means the pid now belongs to a newer process.
    return !startTime || *startTime == stat->startTime;
}

} // namespace varomel
