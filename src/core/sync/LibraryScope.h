#pragma once

#include <optional>
#include <QString>
#include <QStringList>
#include <vector>

namespace varomel {

// What a batch read of the user's library: the folders it walked and the files it was named,
// links resolved, and whether all of it could be read. A source counts as gone only inside
// it, and only when the system says there is no such file: an unplugged disk, an unmounted
// share, a folder closed to the user or another computer's library are never taken for a
// library whose files were deleted.
class LibraryScope {
public:
    void addFolder(const QString& folder);
    void addFile(const QString& file);
    // Something of the library could not be read: why, naming it.
    void noteUnreadable(const QString& why);

    const QStringList& unreadable() const { return m_unreadable; }
    // A folder argument that holds none of the sources the record knows under it: what an
    // unmounted disk or share leaves behind. Nothing under it counts as gone.
    void noteHoldsNone(const QString& folder);
    const std::vector<QString>& holdingNone() const { return m_holdingNone; }
    // The folder arguments, links resolved.
    const std::vector<QString>& folders() const { return m_folders; }
    // The folder argument `path` lies under, or the file argument it is.
    std::optional<QString> placeOf(const QString& path) const;

    enum class Presence { There, Gone, Unknown };
    // Gone only for a path inside the scope that the system says does not exist, while all
    // of the library could be read; Unknown outside it, or when the system cannot tell.
    Presence presenceOf(const QString& path) const;

private:
    std::vector<QString> m_folders; // each ending in "/"
    std::vector<QString> m_files;
    QStringList m_unreadable;
    std::vector<QString> m_holdingNone;
};

// The path with every link resolved where it exists; otherwise its absolute, cleaned form.
QString resolvedPath(const QString& path);

} // namespace varomel
