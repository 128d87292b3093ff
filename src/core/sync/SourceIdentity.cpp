#include "sync/SourceIdentity.h"

#include "library/ContentHash.h"
#include "platform/files/FileKind.h"

#include <algorithm>
#include <sys/stat.h>

namespace varomel {

namespace {

std::optional<QByteArray> hashOf(const PlannedFile& file) {
    if (!file.hash)
        file.hash = contentHash(file.input);
    return *file.hash;
}

// FAT keeps a file's time to two seconds.
constexpr qint64 kCoarseTimeNs = 2'000'000'000;

// Whether two paths end in the same `parts` names: the same place in two copies of a
// library, or in one library taken from folders at different depths.
bool sameTail(QStringView first, QStringView second, qsizetype parts) {
    qsizetype a = first.size();
    qsizetype b = second.size();
    for (qsizetype part = 0; part < parts; ++part) {
        const qsizetype slashA = first.lastIndexOf(u'/', a - 1);
        const qsizetype slashB = second.lastIndexOf(u'/', b - 1);
        if (slashA < 0 || slashB < 0 ||
            first.sliced(slashA, a - slashA) != second.sliced(slashB, b - slashB))
            return false;
        a = slashA;
        b = slashB;
    }
    return true;
}

} // namespace

bool sameContent(const RecordEntry& entry, const PlannedFile& file) {
    if (!file.sourceStamp || entry.sourceStamp.size != file.sourceStamp->size)
        return false;
    if (entry.sourceStamp.modifiedNs == file.sourceStamp->modifiedNs)
        return true;
    if (entry.hash.isEmpty())
        return false;
    const std::optional<QByteArray> now = hashOf(file);
    return now && *now == entry.hash;
}

std::pair<QString, QString> settingsByEffect(const QString& encoder, const QString& id3) {
    return {encoder == u"-V 2" ? QString() : encoder, id3 == u"2.4" ? QString() : id3};
}

bool sameSource(const RecordEntry& entry, const PlannedFile& file) {
    if (!entry.root.isEmpty()) {
        const QString recorded = entry.sourcePath();
        if (recorded == file.placePath())
            return true; // the same file, changed or not
        const qsizetype parts = std::max(entry.relative.count(u'/'), file.relative.count(u'/')) + 1;
        if (sameTail(recorded, file.placePath(), parts))
            return sameContent(entry, file);
    }
    if (entry.root.isEmpty() && entry.source == file.source)
        return true;
    // Renamed or moved within reach: the same file under another name, its old one gone.
    const std::optional<FileStamp>& stamp = file.sourceStamp;
    return stamp && entry.sourceStamp.inode != 0 && entry.sourceStamp.inode == stamp->inode &&
           entry.sourceStamp.device == stamp->device &&
           fileKind(entry.sourcePath()) != FileKind::RegularFile;
}

namespace {

bool sizeAndTimeAsDelivered(const RecordEntry& entry, const FileStamp& now,
                            NameComparison comparison) {
    if (entry.mp3Size != now.size)
        return false;
    const qint64 apart = qAbs(entry.mp3ModifiedNs - now.modifiedNs);
    return apart == 0 || (comparison.foldsCase && apart <= kCoarseTimeNs);
}

} // namespace

bool stillDelivered(const RecordEntry& entry, const FileStamp& now, NameComparison comparison) {
    // A tagger told to keep the file's time puts back its size and time, but no program can
    // put back its change time: where the record knows it (and the file's number), they count.
    return sizeAndTimeAsDelivered(entry, now, comparison) &&
           (entry.mp3ChangedNs == 0 ||
            (now.inode == entry.mp3Inode && now.changedNs == entry.mp3ChangedNs));
}

bool movedOnlyItsIdentity(const RecordEntry& entry, const FileStamp& now,
                          NameComparison comparison) {
    return sizeAndTimeAsDelivered(entry, now, comparison) &&
           !stillDelivered(entry, now, comparison);
}

namespace {

// Whether the bytes must decide: only the file number or change time moved, and the record
// knows the bytes delivered.
bool bytesDecide(const RecordEntry& entry, const FileStamp& now, NameComparison comparison) {
    return !entry.mp3Hash.isEmpty() && movedOnlyItsIdentity(entry, now, comparison);
}

} // namespace

bool stillDelivered(const RecordEntry& entry, int fd, const FileStamp& now,
                    NameComparison comparison) {
    return stillDelivered(entry, now, comparison) ||
           (bytesDecide(entry, now, comparison) && contentHash(fd) == entry.mp3Hash);
}

QByteArray mp3HashAt(const OutputDirectory& folder, const QString& relative,
                     const std::optional<FileStamp>& looked) {
    const Result<Descriptor> file = folder.openToRead(relative);
    struct stat opened {};
    if (!looked || !file || ::fstat(file->get(), &opened) != 0 || stampFrom(opened) != *looked)
        return {};
    return contentHash(file->get()).value_or(QByteArray());
}

bool stillDeliveredAt(const RecordEntry& entry, const OutputDirectory& folder,
                      const QString& relative, const FileStamp& now) {
    // The file read is the one looked at (mp3HashAt): a file put there since is judged on its
    // own.
    return stillDelivered(entry, now, folder.names()) ||
           (bytesDecide(entry, now, folder.names()) &&
            mp3HashAt(folder, relative, now) == entry.mp3Hash);
}

} // namespace varomel
