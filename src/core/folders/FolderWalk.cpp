#include "folders/FolderWalk.h"

#include "folders/WalkControl.h"
#include "platform/files/DirectoryListing.h"
#include "platform/files/PathSeparator.h"
#include "platform/files/Wildcard.h"
#include "queue/FileQueue.h"
#include "queue/MainWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace varomel {

namespace {

// The real folders a walk has entered, so that no link can lead it round in a circle or into
// a folder it has already queued.
class EnteredFolders {
public:
    explicit EnteredFolders(const FolderSet& start) {
        for (const QString& folder : start) {
            if (const auto identity = identityOf(folder))
                m_entered.insert(*identity);
        }
    }
    // True the first time a folder is met; a folder whose identity is unknown cannot be
    // opened either, so it is never entered.
    bool enter(const DirectoryEntry& folder) {
        return folder.identity && m_entered.insert(*folder.identity).second;
    }

private:
    std::set<FolderIdentity> m_entered;
};

// A folder seen in its parent's listing that cannot be looked into.
Failure unreachableFolder(const QString& folder, int error) {
    return {FailureNumber::PathFileAccess, QStringLiteral("DirectoryListing"),
            QStringLiteral("The folder \"%1\" cannot be read: %2.")
                .arg(folder, QString::fromLocal8Bit(std::strerror(error != 0 ? error : EACCES)))};
}

void appendNewSubfolders(FolderSet& set, const QString& parent,
                         const QList<DirectoryEntry>& entries, EnteredFolders& entered,
                         const WalkFailureSink& onFailure) {
    for (const DirectoryEntry& entry : entries) {
        if (!entry.identity)
            onFailure(WalkStep::CollectFolders,
                      unreachableFolder(parent + entry.name + kSeparator, entry.error));
        else if (entered.enter(entry))
            set.append(parent + entry.name + kSeparator);
    }
}

// Queues a folder's names; a folder of many thousand files gives the window its turns too.
QCoro::Task<bool> queueNames(FileQueue& queue, QString folder, QStringList names,
                             WalkControl& control) {
    for (const QString& name : names) {
        if (!name.startsWith(u'~'))
            queue.addRow(joinPath(folder, name));
        if (control.due() && !co_await control.keepGoing())
            co_return false;
    }
    co_return true;
}

} // namespace

Result<QStringList> listMatchingFiles(const QString& folder, const QString& pattern) {
    const QString listed = folder.endsWith(kSeparator) ? folder : folder + kSeparator;
    const auto entries = listDirectory(listed, pattern, ListMask::Hidden | ListMask::System);
    if (!entries)
        return std::unexpected(entries.error());
    QStringList names;
    names.reserve(entries->size());
    for (const DirectoryEntry& entry : *entries)
        names << entry.name;
    return names;
}

Result<QStringList> listMatchingFiles(const QString& folder, const QStringList& patterns) {
    if (patterns.size() == 1)
        return listMatchingFiles(folder, patterns.front());
    auto names = listMatchingFiles(folder, QStringLiteral("*"));
    if (names)
        names->removeIf([&patterns](const QString& name) {
            return std::none_of(patterns.begin(), patterns.end(), [&name](const QString& pattern) {
                return matchesWildcard(name, pattern);
            });
        });
    return names;
}

QCoro::Task<bool> collectSubfolders(FolderSet& set, WalkControl& control,
                                    const WalkFailureSink& onFailure) {
    EnteredFolders entered(set);
    for (qsizetype i = 0; i < set.size(); ++i) {
        const QString parent = set[i];
        const auto entries = listSubfolders(parent);
        if (entries) {
            appendNewSubfolders(set, parent, *entries, entered, onFailure);
        } else {
            // It cannot be read now, so its files cannot be listed later either.
            set.removeAt(i--);
            onFailure(WalkStep::CollectFolders, entries.error());
        }
        if (!co_await control.keepGoing())
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> queueFolderTree(QString folder, QString pattern, MainWindow& window,
                                  WalkFailureSink onFailure) {
    return queueFolderTree(std::move(folder), QStringList{std::move(pattern)}, window,
                           std::move(onFailure));
}

QCoro::Task<bool> queueFolderTree(QString folder, QStringList patterns, MainWindow& window,
                                  WalkFailureSink onFailure) {
    WalkControl control(&window);
    FolderSet set{folder + kSeparator};
    if (!co_await collectSubfolders(set, control, onFailure))
        co_return false;
    for (const QString& entry : std::as_const(set)) {
        const QString entryFolder = entry.chopped(1);
        const auto names = listMatchingFiles(entryFolder, patterns);
        if (!names)
            onFailure(WalkStep::ListFiles, names.error());
        else if (!co_await queueNames(window.queue(), entryFolder, *names, control))
            co_return false;
        if (!co_await control.keepGoing())
            co_return false;
    }
    co_return true;
}

} // namespace varomel
