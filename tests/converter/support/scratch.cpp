#include "scratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace convtest {

QString appDir() {
    return QStringLiteral(VAROMEL_APP_DIR);
}

QString appFile(const QString& name) {
    return QDir(appDir()).filePath(name);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QStringList converterFiles() {
    return {"ogg2mp3.sh", "varomel-convert", "varomel-decode", "varomel-tags"};
}

Scratch::Scratch() {
    dir_.setAutoRemove(true);
}

QString Scratch::path(const QString& name) const {
    return name.isEmpty() ? dir_.path() : dir_.filePath(name);
}

bool Scratch::exists(const QString& name) const {
    return QFileInfo::exists(path(name));
}

QByteArray Scratch::read(const QString& name) const {
    return readFile(path(name));
}

bool Scratch::place(const QString& input) const {
    return QFile::copy(input, path("vesk.ogg")) && QFile::copy(input, path("vesk.nfo"));
}

bool Scratch::placeBytes(const QByteArray& bytes) const {
    return writeFile(path("vesk.ogg"), bytes) && writeFile(path("vesk.nfo"), bytes);
}

bool Scratch::placeOldMp3(const QByteArray& mp3) const {
    return writeFile(path("vesk.old.mp3"), mp3);
}

Run Scratch::convert(const QProcessEnvironment& env) const {
    // Every input a test converts is also decoded by the codec's reference library: our
    // decoder must never succeed with fewer samples than it yields. Inputs of many megabytes
    // are there for their tags, and would take minutes in the sanitizers' builds.
    constexpr qint64 largestChecked = 8 << 20;
    if (exists("vesk.ogg") && QFileInfo(path("vesk.ogg")).size() <= largestChecked) {
        const Run check = run(VAROMEL_DIFFCHECK, {path("vesk.ogg")});
        if (check.exitCode != 0 && check.exitCode != 2)
            QTest::qFail(QByteArray(check.out + check.describe()).constData(), __FILE__, __LINE__);
    }
    return run(appFile("ogg2mp3.sh"), {}, path(), env);
}

// Everything in the folder but the input and `kept`: the sentinel, a partial MP3 or a file
// the script made for itself.
QByteArray Scratch::leftoversBeside(const QStringList& kept) const {
    QByteArray wrong;
    const QDir::Filters everything =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& name : QDir(path()).entryList(everything)) {
        if (name != "vesk.ogg" && name != "vesk.old.mp3" && !kept.contains(name))
            wrong += QFile::encodeName(name) + " is left; ";
    }
    return wrong;
}

QByteArray Scratch::failureLeftovers() const {
    return leftoversBeside({});
}

QByteArray Scratch::successLeftovers() const {
    return (exists("vesk.mp3") ? QByteArray() : "vesk.mp3 is missing; ") +
           leftoversBeside({"vesk.mp3"});
}

Run runAsNobody(const QString& program, const QString& workDir, const QStringList& args) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", "/tmp"); // a TMPDIR of the test run may be closed to nobody
    const QStringList asNobody{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
    return run("setpriv", asNobody + args, workDir, env);
}

bool openToEveryone(const QString& path, bool writable) {
    auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (writable)
        permissions |= QFile::WriteGroup | QFile::WriteOther;
    return QFile::setPermissions(path, permissions);
}

NobodysConverter::NobodysConverter() {
    ready_ = dir_.isValid() && openToEveryone(dir_.path(), false);
    for (const QString& name : converterFiles())
        ready_ = ready_ && QFile::copy(appFile(name), dir_.filePath(name));
}

} // namespace convtest
