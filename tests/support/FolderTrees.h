#pragma once

// Builds real folder trees for the walk's tests.

#include "queue/FileQueue.h"

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::test {

// Creates each entry under root: a name ending in "/" is a folder, anything else an empty file
// (with its folders).
inline void makeTree(const QString& root, const QStringList& entries) {
    QDir().mkpath(root);
    for (const QString& entry : entries) {
        const QString path = root + u'/' + entry;
        if (entry.endsWith(u'/')) {
            QDir().mkpath(path);
            continue;
        }
        QDir().mkpath(path.section(u'/', 0, -2));
        QFile file(path);
        (void)file.open(QIODevice::WriteOnly);
    }
}

// The given names under root, joined the way the walk joins them.
inline QStringList under(const QString& root, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names)
        paths << root + u'/' + name;
    return paths;
}

inline QStringList rowsOf(const FileQueue& queue) {
    QStringList rows;
    for (int i = 1; i <= queue.count(); ++i)
        rows << queue.rowText(i);
    return rows;
}

inline bool makeLink(const QString& target, const QString& link) {
    return symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

inline bool makeFifo(const QString& path) {
    return mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// A chain of folders under base whose full path grows past what the system accepts in one
// path (PATH_MAX), built step by step relative to each parent. Returns the path of the last
// folder whose full path still fits, and the name of the folder inside it that does not.
struct TooDeepChain {
    QString lastReachable;
    QString tooDeepName;
};
inline TooDeepChain makeTooDeepChain(const QString& base) {
    const QString name(200, u'd');
    QDir().mkpath(base);
    QString path = base;
    int fd = open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY);
    TooDeepChain chain;
    while (fd >= 0 && chain.tooDeepName.isEmpty()) {
        mkdirat(fd, QFile::encodeName(name).constData(), 0755);
        const int child = openat(fd, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = child;
        if ((path + u'/' + name).size() >= PATH_MAX)
            chain = {path, name};
        path += u'/' + name;
    }
    if (fd >= 0) {
        close(openat(fd, "lost.ogg", O_CREAT | O_WRONLY, 0644)); // never reachable by path
        close(fd);
    }
    return chain;
}

// QDir cannot remove what no single path reaches; rm works relative to each parent.
inline void removeTree(const QString& path) {
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), path});
}

} // namespace varomel::test
