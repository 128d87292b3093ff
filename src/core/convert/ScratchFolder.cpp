#include "convert/ScratchFolder.h"

#include "base/PathHelpers.h"
#include "convert/FileTransfer.h"
#include "platform/files/FileKind.h"
#include "platform/files/PathSeparator.h"

#include <array>
#include <QDir>
#include <QLockFile>

namespace varomel {

namespace {

constexpr std::array kAllFiles{ScratchFile::Input,    ScratchFile::Wave,
                               ScratchFile::Output,   ScratchFile::PartialOutput,
                               ScratchFile::Sentinel, ScratchFile::EarlierMp3};

const char* nameOf(ScratchFile file) {
    switch (file) {
    case ScratchFile::Input:
        return "vesk.ogg";
    case ScratchFile::Wave:
        return "vesk.wav";
    case ScratchFile::Output:
        return "vesk.mp3";
    case ScratchFile::PartialOutput:
        return "vesk.mp3.part";
    case ScratchFile::Sentinel:
        return "vesk.nfo";
    case ScratchFile::EarlierMp3:
        return "vesk.old.mp3";
    }
    return "";
}

} // namespace

ScratchFolder ScratchFolder::forRun(const QString& appDir, const QString& userDataFolder) {
    if (fileCreationError(appDir) == 0)
        return ScratchFolder(appDir);
    makeFolderPath(userDataFolder);
    return ScratchFolder(userDataFolder);
}

ScratchFolder::ScratchFolder(QString folder) : m_folder(std::move(folder)) {}

QString ScratchFolder::path(ScratchFile file) const {
    return joinPath(m_folder, QString::fromLatin1(nameOf(file)));
}

QString ScratchFolder::lockPath() const {
    return joinPath(m_folder, QStringLiteral("vesk.lock"));
}

QString ScratchFolder::emptySentinelSource() const {
    return joinPath(m_folder, QStringLiteral("vesk.empty"));
}

bool ScratchFolder::isPresent(ScratchFile file) const {
    return fileKind(path(file)) == FileKind::RegularFile;
}

void ScratchFolder::remove(ScratchFile file) const {
    deleteQuietly(path(file));
}

void ScratchFolder::removeAll() const {
    for (ScratchFile file : kAllFiles)
        remove(file);
    // The script's own files (its logs, say) share the base name; a script that was killed
    // could not remove them. The lock stays: it is released, not deleted.
    const QStringList others = QDir(m_folder).entryList({QStringLiteral("vesk.*")},
                                                        QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : others)
        if (!name.startsWith(u"vesk.lock") && name != u"vesk.empty")
            deleteQuietly(joinPath(m_folder, name));
}

void ScratchFolder::removeAllAndSetUp() const {
    removeAll();
    deleteQuietly(emptySentinelSource());
}

void ScratchFolder::removeLeftoversUnlessLocked() const {
    QLockFile lock(lockPath());
    lock.setStaleLockTime(0); // only a dead owner makes a lock stale, as for a run
    if (lock.tryLock(0))
        removeAllAndSetUp();
}

bool ScratchFolder::holds(const QString& candidate) const {
    for (ScratchFile file : kAllFiles)
        if (isSameFile(candidate, path(file)))
            return true;
    return false;
}

} // namespace varomel
