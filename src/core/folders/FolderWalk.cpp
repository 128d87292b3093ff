/*
 * Walks a folder tree breadth-first and queues its matching files in the window's queue.
 * collectSubfolders first grows the FolderSet level by level, entering each real folder once
 * through EnteredFolders. queueFolderTree then lists each collected folder's matching names and
 * hands them to queueNames. One WalkControl serves both passes: it yields to the event loop and
 * ends the walk with false once the window is gone. Unreadable folders, and broken links on
 * request, go to the caller's sink while the walk goes on.
 */
#include "folders/FolderWalk.h"

#include "folders/WalkControl.h"
#include "platform/files/DirectoryListing.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"
#include "platform/files/Wildcard.h"
#include "queue/FileQueue.h"
#include "queue/MainWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace varomel {

using namespace Qt::Literals::StringLiterals;

namespace {

// The real folders a walk has entered, so that no link can lead it round in a circle or into
// a folder it has already queued.
class EnteredFolders {
public:
    // Seeds the set with the starting folders, so a link back up to the root is not entered again;
    // a start of unknown identity is left out.
    explicit EnteredFolders(const FolderSet& start) {
        for (const QString& folder : start) {
            if (const auto identity = identityOf(folder))
                m_entered.insert(*identity);
        }
    }
    // True the first time a folder is met; a folder whose identity is unknown cannot be
    // opened either, so it is never entered.
    bool enter(const DirectoryEntry& folder) {
        // insert's second member is true only for an identity not yet held, so a second link to
        // the same folder is refused.
        return folder.identity && m_entered.insert(*folder.identity).second;
    }

private:
    std::set<FolderIdentity> m_entered;
};

// A folder seen in its parent's listing that cannot be looked into.
Failure unreachableFolder(const QString& folder, int error) {
    // An error of 0 falls back to the text of EACCES.
    return {FailureNumber::PathFileAccess, QStringLiteral("DirectoryListing"),
            QStringLiteral("The folder \"%1\" cannot be read: %2.")
                .arg(folder, QString::fromLocal8Bit(std::strerror(error != 0 ? error : EACCES)))};
}

// A link whose target cannot be looked at, named with where it points.
Failure brokenLink(const QString& link, int error) {
    std::error_code unread;
    // When the target cannot be read, unread takes the error and the path is empty, so the message
    // still forms.
    const QString target = fromNativePath(std::filesystem::read_symlink(nativePath(link), unread));
    const QString why =
        error == ENOENT || error == ENOTDIR
            ? QStringLiteral("which does not exist")
            : u"which cannot be reached: "_s + QString::fromLocal8Bit(std::strerror(error));
    return {FailureNumber::PathFileAccess, QStringLiteral("DirectoryListing"),
            QStringLiteral("The link \"%1\" leads to \"%2\", %3; what lies there was not read.")
                .arg(link, target, why)};
}

void appendNewSubfolders(FolderSet& set, const QString& parent,
                         const QList<DirectoryEntry>& entries, EnteredFolders& entered,
                         const WalkFailureSink& onFailure, QSet<QString>* brokenLinks) {
    // Each entry is handled as one of three cases. A broken link is reported. An entry without
    // identity could not be examined, so it is reported with a trailing separator and not added.
    // Any other folder is appended only on its first entry.
    for (const DirectoryEntry& entry : entries) {
        if (entry.brokenLink) {
            // brokenLinks must not be null whenever an entry is marked as a broken link.
            brokenLinks->insert(parent + entry.name);
            onFailure(WalkStep::CollectFolders, brokenLink(parent + entry.name, entry.error));
        } else if (!entry.identity)
            onFailure(WalkStep::CollectFolders,
                      unreachableFolder(parent + entry.name + kSeparator, entry.error));
        else if (entered.enter(entry))
            set.append(parent + entry.name + kSeparator);
    }
}

// Queues a folder's names; a folder of many thousand files gives the window its turns too.
QCoro::Task<bool> queueNames(FileQueue& queue, QString folder, QStringList names,
                             const QSet<QString>& brokenLinks, WalkControl& control) {
    for (const QString& name : names) {
        const QString path = joinPath(folder, name);
        // Names starting with "~" and links recorded as broken are passed over, yet the yield
        // check still runs for them.
        if (!name.startsWith(u'~') && !brokenLinks.contains(path))
            queue.addRow(path);
        // due() is tested first, so a keepGoing task is only awaited once a slice has run out.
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
    // One pattern goes to the listing itself; several list everything and filter here, keeping
    // listing order.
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
                                    const WalkFailureSink& onFailure, QSet<QString>* brokenLinks) {
    EnteredFolders entered(set);
    const BrokenLinks links = brokenLinks ? BrokenLinks::List : BrokenLinks::Leave;
    // The set grows while it is walked, which makes the walk breadth-first; size is re-read each
    // pass so appended folders are visited too.
    for (qsizetype i = 0; i < set.size(); ++i) {
        const QString parent = set[i];
        const auto entries = listSubfolders(parent, links);
        // On failure the folder is removed and i stepped back, so the entry that moves into its
        // slot is not skipped.
        if (entries) {
            appendNewSubfolders(set, parent, *entries, entered, onFailure, brokenLinks);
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
                                  WalkFailureSink onFailure, WalkAccount account) {
    WalkControl control(&window);
    // The folder must come without a trailing separator, since one is always appended.
    FolderSet set{folder + kSeparator};
    QSet<QString> brokenLinks;
    // Broken links are gathered only when the account asks them to fail; otherwise the empty set
    // filters nothing.
    if (!co_await collectSubfolders(set, control, onFailure,
                                    account.brokenLinksFail ? &brokenLinks : nullptr))
        co_return false;
    for (const QString& entry : std::as_const(set)) {
        const QString entryFolder = entry.chopped(1);
        const auto names = listMatchingFiles(entryFolder, patterns);
        if (!names) {
            // A folder whose files cannot be listed is reported and skipped; the next folder
            // follows.
            onFailure(WalkStep::ListFiles, names.error());
        } else {
            if (account.listed)
                account.listed(entry, names->size());
            if (!co_await queueNames(window.queue(), entryFolder, *names, brokenLinks, control))
                co_return false;
        }
        if (!co_await control.keepGoing())
            co_return false;
    }
    co_return true;
}

} // namespace varomel
