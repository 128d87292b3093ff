/*
 * Works out what a shell-style request names and acts as a double-click would: web addresses,
 * folders and readable documents go to the desktop opener, program files start as process groups,
 * and the rest come back as shell failure codes. `launch` checks in order: an empty name, a web
 * address, the working folder, then the kind of file at the path against the verb. Started
 * programs are held only weakly, so the caller's shared pointer decides how long each lives, and
 * the end, suspend and resume calls reach only those still held.
 */
#include "platform/process/Launcher.h"

#include "platform/process/ChildProcess.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/files/FileKind.h"

#include <cerrno>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <system_error>

namespace varomel {

namespace {

// What lies at the path a request names.
enum class Target { Missing, MissingFolder, Denied, Folder, Program, Document, Device };

// Permission denied gives Denied and "not a directory" gives MissingFolder. Otherwise the parent
// folder decides: "/tmp/x" with /tmp present is Missing, and "/nope/x" is MissingFolder.
Target missingTarget(const QString& path, const std::error_code& error) {
    if (error == std::errc::permission_denied)
        return Target::Denied;
    if (error == std::errc::not_a_directory)
        return Target::MissingFolder;
    return fileKind(QFileInfo(path).absolutePath()) == FileKind::Folder ? Target::Missing
                                                                        : Target::MissingFolder;
}

// Scripts and binaries are programs even without their run bit (they then cannot start).
bool looksLikeProgram(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Four bytes cover both marks: "#!" needs two and the ELF mark four. A shorter or unreadable
    // file is no program.
    const QByteArray head = file.read(4);
    return head.startsWith("#!") || head == "\x7f"
                                            "ELF";
}

Target classify(const QString& path) {
    const FileProbe probe = probeFile(path);
    if (probe.kind == FileKind::Missing)
        return missingTarget(path, probe.error);
    if (probe.kind == FileKind::Folder)
        return Target::Folder;
    if (probe.kind == FileKind::Special)
        return Target::Device;
    // A file without the run bit and without a program's mark that cannot be read is Denied rather
    // than a Document the opener could not read.
    if (probe.runnable || looksLikeProgram(path))
        return Target::Program;
    return QFileInfo(path).isReadable() ? Target::Document : Target::Denied;
}

bool isWebAddress(const QString& file) {
    // A one-letter scheme such as "c:" does not count, and an existing file whose name parses as
    // an address stays a file.
    const QUrl url(file, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && !file.startsWith(u'/') &&
           !QFileInfo::exists(file);
}

bool isVerb(const QString& verb, const char* name) {
    return verb.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool isOpenVerb(const QString& verb) {
    return verb.isEmpty() || isVerb(verb, "open");
}

QString resolvedPath(const QString& file, const QString& folder) {
    if (QFileInfo(file).isAbsolute())
        return file;
    return QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(file);
}

bool endsWithPermissionDenied(const QString& reason) {
    // Relies on the reason ending with the system's own text for the error, in the current locale.
    return reason.endsWith(QString::fromLocal8Bit(std::strerror(EACCES)));
}

qint32 codeForTarget(Target target) {
    switch (target) {
    case Target::Missing:
        return ShellCode::FileNotFound;
    case Target::MissingFolder:
        return ShellCode::PathNotFound;
    // Only Denied and Device reach this case from `launch`; the other kinds return earlier.
    default:
        return ShellCode::AccessDenied;
    }
}

} // namespace

QString withoutQuotes(const QString& file) {
    // A lone `"` stays as it is, while `""` becomes empty, which `launch` reports as FileNotFound.
    if (file.size() >= 2 && file.startsWith(u'"') && file.endsWith(u'"'))
        return file.mid(1, file.size() - 2);
    return file;
}

Launcher::Launcher(DesktopOpener& opener) : m_opener(opener) {}

LaunchOutcome Launcher::launch(const LaunchRequest& request) {
    const QString file = withoutQuotes(request.file);
    if (file.isEmpty())
        return {ShellCode::FileNotFound, nullptr};
    if (isWebAddress(file))
        return isOpenVerb(request.verb) ? openWithDesktop(file, true)
                                        : LaunchOutcome{ShellCode::NoAssociation, nullptr};
    // Tested after the web address check, so an address is opened even with a bad working folder.
    if (!request.folder.isEmpty() && fileKind(request.folder) != FileKind::Folder)
        return {ShellCode::PathNotFound, nullptr};
    const QString path = resolvedPath(file, request.folder);
    const Target target = classify(path);
    const bool folderVerb = isOpenVerb(request.verb) || isVerb(request.verb, "explore");
    if (target == Target::Folder && folderVerb)
        return openWithDesktop(path, false);
    // A folder with any verb but open or explore, and a program or document with any verb but
    // open, get NoAssociation.
    if ((target == Target::Program || target == Target::Document || target == Target::Folder) &&
        !isOpenVerb(request.verb))
        return {ShellCode::NoAssociation, nullptr};
    if (target == Target::Program)
        return startProgram(path, request);
    if (target == Target::Document)
        return openWithDesktop(path, false);
    return {codeForTarget(target), nullptr};
}

LaunchOutcome Launcher::startProgram(const QString& path, const LaunchRequest& request) {
    // `classify` counts scripts without their run bit as programs, so these end here as
    // AccessDenied instead of being opened as documents.
    if (!QFileInfo(path).isExecutable())
        return {ShellCode::AccessDenied, nullptr};
    auto child =
        ChildProcess::start(path, QProcess::splitCommand(request.parameters), request.folder);
    // Any reason other than permission denied is reported as BadFormat.
    if (!child)
        return {endsWithPermissionDenied(child.error()) ? ShellCode::AccessDenied
                                                        : ShellCode::BadFormat,
                nullptr};
    // A long run starts a program per file: those already let go leave no trace here.
    std::erase_if(m_children,
                  [](const std::weak_ptr<ChildProcess>& kept) { return kept.expired(); });
    // Only programs started after `setTimeLimit` get the limit.
    if (m_timeLimit)
        (*child)->setTimeLimit(m_timeLimit->first, m_timeLimit->second);
    m_children.push_back(*child);
    return {ShellCode::Started, *child};
}

LaunchOutcome Launcher::openWithDesktop(const QString& fileOrAddress, bool isAddress) {
    // A local path goes through `fromLocalFile`, so characters such as '#' or spaces in it are not
    // read as address syntax.
    const QUrl url = isAddress ? QUrl(fileOrAddress) : QUrl::fromLocalFile(fileOrAddress);
    return {m_opener.open(url) ? ShellCode::Started : ShellCode::NoAssociation, nullptr};
}

std::vector<std::shared_ptr<ChildProcess>> Launcher::runningChildren() {
    std::vector<std::shared_ptr<ChildProcess>> running;
    for (const std::weak_ptr<ChildProcess>& kept : m_children)
        if (std::shared_ptr<ChildProcess> child = kept.lock())
            running.push_back(std::move(child));
    // Drops the expired entries while copying. The returned shared pointers keep each child alive
    // through the caller's loop, even if its owner lets go of it meanwhile.
    m_children.assign(running.begin(), running.end());
    return running;
}

void Launcher::endChildren(std::chrono::milliseconds grace) {
    for (const std::shared_ptr<ChildProcess>& child : runningChildren())
        child->endGroup(grace);
}

void Launcher::endChildrenNow() {
    for (const std::shared_ptr<ChildProcess>& child : runningChildren())
        child->endGroupNow();
}

void Launcher::suspendChildren() {
    for (const std::shared_ptr<ChildProcess>& child : runningChildren())
        child->suspendGroup();
}

void Launcher::resumeChildren() {
    for (const std::shared_ptr<ChildProcess>& child : runningChildren())
        child->resumeGroup();
}

void Launcher::setTimeLimit(std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
    m_timeLimit = {limit, grace};
}

} // namespace varomel
