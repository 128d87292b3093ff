#include "record/RecordCopy.h"

#include "platform/files/Descriptor.h"
#include "platform/files/FileClone.h"
#include "platform/files/NativePath.h"
#include "record/OutputRecord.h"
#include "record/SqlStatement.h"

#include <fcntl.h>
#include <optional>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <vector>

namespace varomel {

namespace {

// Another batch may be writing while the files are copied: a copy that did not see them stand
// still is made again, a few times.
constexpr int kAttempts = 5;

QStringList filesOf(const QString& name) {
    return {name, name + u"-wal", name + u"-journal"};
}

std::vector<std::optional<FileStamp>> stampsOf(const OutputDirectory& folder,
                                               const QStringList& files) {
    std::vector<std::optional<FileStamp>> stamps;
    for (const QString& file : files)
        stamps.push_back(stampOf(folder, file));
    return stamps;
}

// Copies the files that are there into the folder `into`; false when one cannot be copied.
bool copyInto(const OutputDirectory& folder, const QStringList& files, const QDir& into) {
    for (const QString& file : files) {
        QFile::remove(into.filePath(file));
        const Result<Descriptor> from = folder.openToRead(file);
        if (!from && !folder.statusOf(file))
            continue; // not there (any more): the next look at the files sees it
        if (!from)
            return false;
        Descriptor to(::open(nativeBytes(into.filePath(file)).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to.isOpen() || copyContents(from->get(), to.get()) != 0 || to.close() != 0)
            return false;
    }
    return true;
}

// The copy's pages into a database in memory, of the copy's page size.
int copyPages(sqlite3* from, sqlite3* to) {
    SqlStatement pageSize(from, "PRAGMA page_size");
    if (!pageSize.ok() || pageSize.step() != SQLITE_ROW)
        return sqlite3_errcode(from);
    const QByteArray setSize = "PRAGMA page_size=" + QByteArray::number(pageSize.number(0));
    if (const int set = sqlite3_exec(to, setSize.constData(), nullptr, nullptr, nullptr);
        set != SQLITE_OK)
        return set;
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return sqlite3_errcode(to);
    sqlite3_backup_step(backup, -1);
    return sqlite3_backup_finish(backup);
}

} // namespace

bool hasCompanion(const OutputDirectory& folder, const QString& name) {
    const QStringList files = filesOf(name);
    return folder.statusOf(files[1]) || folder.statusOf(files[2]);
}

sqlite3* openPrivateCopy(const OutputDirectory& folder, const QString& name, int& result) {
    result = SQLITE_CANTOPEN;
    const QTemporaryDir copy(QDir::tempPath() + u"/varomel-record-XXXXXX");
    if (!copy.isValid())
        return nullptr;
    const QStringList files = filesOf(name);
    bool steady = false;
    for (int attempt = 0; attempt < kAttempts && !steady; ++attempt) {
        const std::vector<std::optional<FileStamp>> before = stampsOf(folder, files);
        steady = copyInto(folder, files, QDir(copy.path())) && stampsOf(folder, files) == before;
    }
    if (!steady)
        return nullptr;
    // Opened for writing where nobody else looks: SQLite rolls a journal back into the copy
    // and reads the log through its own shared memory file there.
    sqlite3* source = nullptr;
    result = sqlite3_open_v2(nativeBytes(copy.filePath(name)).constData(), &source,
                             SQLITE_OPEN_READWRITE, nullptr);
    sqlite3* memory = nullptr;
    if (result == SQLITE_OK)
        result = sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK)
        result = copyPages(source, memory);
    sqlite3_close_v2(source);
    if (result != SQLITE_OK) {
        sqlite3_close_v2(memory);
        return nullptr;
    }
    return memory;
}

} // namespace varomel
