#pragma once

#include "processes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace convtest {

QString appDir();
QString appFile(const QString& name);
// The bytes of a file; empty when it cannot be read.
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// The converter's files in the application folder: the script and the tools it runs.
QStringList converterFiles();

// A temporary working folder set up the way the program sets up its scratch folder.
class Scratch {
public:
    Scratch();

    QString path(const QString& name = {}) const;
    bool exists(const QString& name) const;
    QByteArray read(const QString& name) const;

    // Copies `input` to vesk.ogg and vesk.nfo, as the program does before each file.
    bool place(const QString& input) const;
    bool placeBytes(const QByteArray& bytes) const;
    // Writes `mp3` to vesk.old.mp3, as the program does where a file's tags alone changed.
    bool placeOldMp3(const QByteArray& mp3) const;

    // Runs the application's ogg2mp3.sh here, by path, without arguments; first compares
    // our decoder with the codec's reference library on vesk.ogg, failing the test if ours
    // would succeed with fewer samples.
    Run convert(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) const;

    // Empty when the folder holds what a failed conversion must leave: vesk.ogg alone (no
    // vesk.mp3, vesk.mp3.part, vesk.nfo or scratch file of the script), and vesk.old.mp3
    // where it was placed (the program removes it). Otherwise says what is wrong.
    QByteArray failureLeftovers() const;
    // Likewise for a success: vesk.ogg and vesk.mp3 alone (and vesk.old.mp3).
    QByteArray successLeftovers() const;

private:
    QByteArray leftoversBeside(const QStringList& kept) const;

    QTemporaryDir dir_;
};

// Runs a script or tool as the unprivileged user "nobody" (uid and gid 65534), where file
// permissions apply as they do for a user.
Run runAsNobody(const QString& program, const QString& workDir, const QStringList& args = {});

// A copy of the converter (script and tag tool) in a folder that "nobody" can reach, for
// runs as that user whatever the permissions on the build tree.
class NobodysConverter {
public:
    NobodysConverter();
    bool ready() const { return ready_; }
    QString script() const { return dir_.filePath("ogg2mp3.sh"); }

private:
    QTemporaryDir dir_;
    bool ready_ = false;
};

// Makes a folder reachable (or writable, with `writable`) by every user.
bool openToEveryone(const QString& path, bool writable);

} // namespace convtest
