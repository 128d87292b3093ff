#pragma once

#include "platform/Failure.h"

#include <functional>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QStringList>

namespace varomel {

class MainWindow;
class WalkControl;

// The folders of a walk in walk order, each path ending with one separator.
using FolderSet = QStringList;

// The two parts of a walk, so that a handler can tell the user which of its steps failed.
enum class WalkStep { CollectFolders, ListFiles };

// Hears of a folder that could not be read (this user may not, or the system failed); the
// walk goes on without that folder.
using WalkFailureSink = std::function<void(WalkStep step, const Failure& failure)>;

// What a walk tells besides its files and failures, for a caller that must know what it read
// (a batch that removes what it finds gone).
struct WalkAccount {
    // Each folder whose files were listed, as walked (ending with one separator), and how
    // many of its names matched.
    std::function<void(const QString& folder, qsizetype matched)> listed;
    // A link that leads nowhere (its target is missing or cannot be looked at) is a failure
    // of the walk, named with where it points, and such a link is not queued as a file: what
    // lay behind it was not read. Otherwise the walk passes over it, as over any entry that is
    // neither file nor folder.
    bool brokenLinksFail = false;
};

// The bare names of the files in one folder that match the pattern: plain, hidden and system
// files, never folders, in listing order; empty when nothing matches. A missing separator
// between folder and pattern is added.
Result<QStringList> listMatchingFiles(const QString& folder, const QString& pattern);
// The same for several patterns: the names that match any of them, in listing order.
Result<QStringList> listMatchingFiles(const QString& folder, const QStringList& patterns);

// Extends the set with every folder below its folders, breadth-first: all folders one level
// below the set's entries (grouped by parent, in set order), then the next level, and so on.
// Hidden and system folders are not entered, each real folder is entered once however many
// links lead to it, and a folder that cannot be read adds nothing and is told to onFailure. With
// `brokenLinks`, each link that leads nowhere is told to onFailure too, and its path (as walked)
// added there. False when the walk stopped because its window went away.
QCoro::Task<bool> collectSubfolders(FolderSet& set, WalkControl& control,
                                    const WalkFailureSink& onFailure,
                                    QSet<QString>* brokenLinks = nullptr);

// Queues every file of the tree under the folder whose name matches the pattern, except names
// beginning with "~": the folder's own files first, then level by level, each folder in
// listing order. The folder is used as given, followed by one separator. False when the walk
// stopped because the window went away; the window must not be touched then.
QCoro::Task<bool> queueFolderTree(QString folder, QString pattern, MainWindow& window,
                                  WalkFailureSink onFailure);
// The same, queueing the files whose names match any of the patterns, and telling `account`
// what it read.
QCoro::Task<bool> queueFolderTree(QString folder, QStringList patterns, MainWindow& window,
                                  WalkFailureSink onFailure, WalkAccount account = {});

} // namespace varomel
