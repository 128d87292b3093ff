#pragma once

// Small file and process helpers that many tests share.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace varomel::test {

// The whole content of a file; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a shell script (and its folders), runnable by everybody unless asked otherwise.
inline QString writeScript(const QString& path, const QByteArray& body, bool runnable = true) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("#!/bin/sh\n" + body);
    file.close();
    QFile::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (runnable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(path, permissions);
    return path;
}

// A process counts as gone once it has ended, even while nobody has reaped it yet.
inline bool isAlive(qint64 pid) {
    const QByteArray stat = readAll(u"/proc/" + QString::number(pid) + u"/stat");
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) != "Z";
}

} // namespace varomel::test
