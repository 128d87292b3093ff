#pragma once

#include <optional>
#include <QtGlobal>

namespace varomel {

// When a process started, in clock ticks since the system booted (the 22nd field of
// /proc/PID/stat); none when no such process runs. A process number is reused once its
// process has gone; the number and this time together name one process for good.
std::optional<qint64> processStartTime(qint64 pid);

// Whether the process `pid` that started at `started` still runs.
bool processStillRuns(qint64 pid, qint64 started);

} // namespace varomel
