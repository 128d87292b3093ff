#pragma once

#include <optional>
#include <QByteArray>
#include <QtGlobal>

namespace varomel {

// The process that holds a run lock, told apart from any later one: the system hands a
// finished process's number to a new process, so a number alone would take a stranger for a
// run that was killed long ago. What a lock file says, as QLockFile writes its lines (process
// number, program name, computer name, machine id, boot id), so that older runs still read
// it as a live lock, followed by the process's start time.
struct RunOwner {
    qint64 pid = 0;
    QByteArray program;
    QByteArray host;
    QByteArray machineId;
    QByteArray bootId;
    std::optional<quint64> startTime; // clock ticks after boot (/proc/PID/stat, field 22)

    static RunOwner thisProcess();

    QByteArray lockText() const;
    // A lock file's text; `pid` is the number in the lock's name, which decides whose part
    // files the lock covers. Lines it does not hold (an older or half-written lock) stay empty.
    static RunOwner fromLockText(qint64 pid, const QByteArray& text);

    // Whether the lock was written on this computer (or says too little to tell otherwise):
    // only then do its process numbers mean processes here.
    bool onThisComputer() const;

    // False only when the lock's process has surely ended: it is gone, the computer has been
    // started since, or the process now under that number started at another time. A lock of
    // another computer cannot be judged here and counts as running.
    bool stillRuns() const;
};

// When the process started, in clock ticks after boot; none when there is no such process or
// it cannot be read.
std::optional<quint64> processStartTime(qint64 pid);

} // namespace varomel
