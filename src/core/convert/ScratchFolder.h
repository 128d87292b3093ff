#pragma once

#include <QString>

namespace varomel {

// The fixed files the program and the converter script exchange through.
enum class ScratchFile {
    Input,         // "vesk.ogg": a copy of the file being converted
    Wave,          // "vesk.wav": what a script may leave behind
    Output,        // "vesk.mp3": the script's result
    PartialOutput, // "vesk.mp3.part": the script's result while it is written
    Sentinel,      // "vesk.nfo": present while the script works; its removal says the MP3 is final
    EarlierMp3,    // "vesk.old.mp3": the MP3 made before, when only the input's tags changed:
                   // the script keeps its audio and writes its tags anew
};

// How the input reaches the scratch folder. The window copies it twice, as vesk.ogg and as
// the sentinel vesk.nfo. A batch clones it (sharing its blocks where the file system can)
// beside an empty sentinel: the script never reads the sentinel, it only removes it.
enum class Staging { TwoCopies, CloneAndEmptySentinel };

// The folder that holds the scratch files (and the lock of a run) and is the script's
// working folder. It is kept apart from where the script lives: an installed application
// folder belongs to root, so a run then works in the user's own data folder.
class ScratchFolder {
public:
    explicit ScratchFolder(QString folder);

    // The application folder when this user can write it, otherwise the user's data folder
    // (created when missing).
    static ScratchFolder forRun(const QString& appDir, const QString& userDataFolder);

    const QString& folder() const { return m_folder; }
    QString path(ScratchFile file) const;
    QString lockPath() const;
    // An empty file kept in the folder, of which each empty sentinel is a second name.
    QString emptySentinelSource() const;

    // Present means an ordinary file: folders, devices and the like count as absent.
    bool isPresent(ScratchFile file) const;
    // Removes whatever lies under the file's name, ignoring failures: a pipe or device as
    // well, since copying onto a pipe would block the window; a folder stays.
    void remove(ScratchFile file) const;
    // Removes every scratch file, and whatever else of the base name "vesk." the script left
    // (but the lock and the empty sentinel's source, which serve the whole run).
    void removeAll() const;
    // Removes the empty sentinel's source as well: a run leaves nothing behind, however it
    // ends (the lock is released, not deleted).
    void removeAllAndSetUp() const;
    // Removes the scratch files a run ended by force (kill -9, a power cut) left here, a full
    // copy of an input among them, unless a run holds the folder now.
    void removeLeftoversUnlessLocked() const;
    // True when the path is one of the scratch files (so a run must not treat it as input).
    bool holds(const QString& path) const;

private:
    QString m_folder;
};

} // namespace varomel
