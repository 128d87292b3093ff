#pragma once

// What the batch tests share: the programs, an environment without a display, and what a run
// leaves in folders and processes.
#include <csignal>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace batchtest {

inline const QString kProgram = QStringLiteral(VAROMEL_APP_DIR "/varomel");
inline const QString kBatchProgram = QStringLiteral(VAROMEL_APP_DIR "/varomel-batch");

// No display of any kind, and a home of the test's own (settings, scratch folders), with
// the converter's temporary folders in `home`/tmp, where a test can see what is left.
inline QProcessEnvironment headless(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + u"/.config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + u"/.local/share");
    QDir().mkpath(home + u"/tmp");
    env.insert(QStringLiteral("TMPDIR"), home + u"/tmp");
    return env;
}

inline QString jobsFolderOf(const QString& home) {
    return home + u"/.local/share/Varomel/jobs";
}

// The record an output folder keeps of the MP3 files made there.
// Sends a signal to a started program, or with `wholeGroup` to its process group; never to
// pid 0, which QProcess gives a program that has already ended: kill(0) would reach the
// tests themselves and the test runner.
inline void signalProgram(const QProcess& program, int signalNumber, bool wholeGroup = false) {
    if (const auto pid = static_cast<pid_t>(program.processId()); pid > 0)
        ::kill(wholeGroup ? -pid : pid, signalNumber);
}

inline const QString kRecordName = QStringLiteral(".varomel.sqlite");

// The files of a folder tree, relative to it, sorted, each with a digest of its bytes; the
// output folder's record aside.
inline QMap<QString, QByteArray> contentsOf(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (QFileInfo(file).fileName() == kRecordName)
            continue;
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(file.fileName()),
                     QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    }
    return files;
}

// Every file a batch run with this home left behind: in its job folders and the
// converter's temporary folders. Empty after any run, however it ended.
inline QStringList leftovers(const QString& home) {
    QStringList left = contentsOf(jobsFolderOf(home)).keys();
    QDirIterator temporary(home + u"/tmp", QDir::AllEntries | QDir::NoDotAndDotDot);
    while (temporary.hasNext())
        left << temporary.next();
    return left;
}

// For a failure message: what was left, one per line.
inline QByteArray listed(const QStringList& paths) {
    return (QStringLiteral("left behind:\n") + paths.join(u'\n')).toUtf8();
}

inline QStringList linesOf(const QByteArray& output) {
    return QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
}

// A closing line without the output folder it names ("3 of 3 files converted into /out."
// or "3 converted, 0 failed, 0 up to date in /out"), for tests of its counts.
inline QString withoutFolder(const QString& closingLine) {
    static const QRegularExpression folder(QStringLiteral(" (?:into|in) /[^,]*?(?=,|\\.?$)"));
    return QString(closingLine).remove(folder);
}

// The lines a run printed that report something (warnings among them).
inline QStringList failuresIn(const QByteArray& err) {
    return linesOf(err).filter(QStringLiteral("varomel: "));
}

// The last line a run printed: a batch's closing line, without the folder it names.
inline QString lastLine(const QByteArray& output) {
    const QStringList lines = linesOf(output);
    return lines.isEmpty() ? QString() : withoutFolder(lines.constLast());
}

// The MP3 files below a folder, relative to it, sorted.
inline QStringList mp3sIn(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The programs working in any of the batch's scratch folders (the converter and its tools).
inline QList<qint64> convertersIn(const QString& jobsFolder) {
    QList<qint64> found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString cwd = QFileInfo(u"/proc/" + pid + u"/cwd").symLinkTarget();
        if (pid.toLongLong() > 0 && cwd.startsWith(jobsFolder))
            found << pid.toLongLong();
    }
    return found;
}

// The state letter of a process ('T' when stopped), or 0 when it is gone.
inline char stateOf(qint64 pid) {
    QFile stat(u"/proc/" + QString::number(pid) + u"/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName >= 0 && afterName + 2 < line.size() ? line.at(afterName + 2) : 0;
}

} // namespace batchtest
