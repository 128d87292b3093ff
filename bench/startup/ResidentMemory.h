/*
 * Reads VmRSS, in kibibytes, from Linux's /proc/self/status and returns it in MiB, or -1 when
 * unreadable or absent.
 */
#pragma once

#include <QFile>

// Resident memory of this process in MiB.
inline double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.simplified().split(' ').at(1).toDouble() / 1024.0;
    }
    return -1;
}
