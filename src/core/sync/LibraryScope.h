#pragma once

#include <optional>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace varomel {

// What a batch read of the user's library: the folders it walked and listed and the files it
// was named, links resolved, and whether all of it could be read. A source counts as gone only
// when the folder that held it (or, for a folder removed with it, the nearest folder above it)
// was listed in this run, on the device the record says the source lay on, and the file is not
// there: an unplugged disk, an unmounted share, a link to a disk that is away, a folder closed
// to the user or another computer's library are never taken for a library whose files were
// deleted.
class LibraryScope {
public:
    // A folder argument, as the batch walks it.
    void addFolder(const QString& folder);
    void addFile(const QString& file);
    // Something of the library could not be read: why, naming it.
    void noteUnreadable(const QString& why);
    // A folder whose files the walk of the folder argument added last has listed, as walked
    // (ending in "/"), and how many of its names matched.
    void noteListed(const QString& walked, qsizetype matched);

    const QStringList& unreadable() const { return m_unreadable; }
    // The folder arguments, links resolved, each ending in "/".
    const std::vector<QString>& folders() const { return m_folders; }
    // Whether the walk found any file in the folder argument (as folders() names it).
    bool holdsFiles(const QString& folder) const;
    // A folder argument where the walk found no file at all, while the record knows sources
    // there: what an unmounted disk or share leaves behind. Nothing under it counts as gone.
    void noteHoldsNone(const QString& folder);
    const std::vector<QString>& holdingNone() const { return m_holdingNone; }
    // The folder argument `path` lies under, or the file argument it is.
    std::optional<QString> placeOf(const QString& path) const;

    enum class Presence { There, Gone, Away, Unknown };
    // Why a part of the library is away rather than its files gone.
    enum class Absence { HoldsNone, OtherDevice, NowAFile };
    struct Look {
        Presence presence = Presence::Unknown;
        QString folder; // Away: the library folder that is away, without a final "/"
        Absence absence = Absence::HoldsNone;
    };
    // What this run can tell of a source the record knows at `path`, read from `device` (0:
    // unknown, when only the folder's listing counts). Gone only as the class says, while all
    // of the library could be read; Away for a source under a folder argument holding none,
    // a folder on another device, or a folder that is a file now; Unknown outside the scope,
    // or when the system cannot tell. Each folder is looked at once.
    Look look(const QString& path, quint64 device) const;
    Presence presenceOf(const QString& path, quint64 device) const {
        return look(path, device).presence;
    }

private:
    struct FolderArgument {
        QString walked;   // as the walk names it, ending in "/"
        QString resolved; // links resolved, ending in "/"
        bool holdsFiles = false;
    };
    // What a folder of the library is now, as far as a source below it is concerned.
    struct FolderState {
        enum { Listed, Missing, NowAFile, Unread } kind = Unread;
        quint64 device = 0; // Listed: the device it lies on
    };
    const FolderState& stateOf(const QString& folder) const;

    std::vector<QString> m_folders; // each ending in "/"
    std::vector<FolderArgument> m_arguments;
    std::vector<QString> m_files;
    QStringList m_unreadable;
    std::vector<QString> m_holdingNone;
    QSet<QString> m_listed; // links resolved in the folder argument's part, each ending in "/"
    mutable QHash<QString, FolderState> m_states;
};

// The path with every link resolved where it exists; otherwise its absolute, cleaned form.
QString resolvedPath(const QString& path);

} // namespace varomel
