#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <QString>
#include <vector>

namespace varomel {

class ChildProcess;
class DesktopOpener;

// The result codes of a shell start: 0 to 32 are failures, anything else is success.
namespace ShellCode {
inline constexpr qint32 OutOfMemory = 0;
inline constexpr qint32 FileNotFound = 2;
inline constexpr qint32 PathNotFound = 3;
inline constexpr qint32 AccessDenied = 5;
inline constexpr qint32 BadFormat = 11;
inline constexpr qint32 NoAssociation = 31;
inline constexpr qint32 Started = 33; // the smallest success code
inline constexpr qint32 LastFailure = 32;
} // namespace ShellCode

// What a caller hands to the shell: a file (a path, optionally in double quotes, or a web
// address), its parameters, the working folder, the verb and the window's show mode.
struct LaunchRequest {
    QString file;
    QString parameters;
    QString folder;
    QString verb;
    qint32 showMode = 1;
};

struct LaunchOutcome {
    qint32 code = ShellCode::Started;
    std::shared_ptr<ChildProcess> process; // set when a program was started
};

// Starts files the way a double-click would: a program file (one with its run bit, or a
// script or binary without it, which then cannot start) runs as a child process in the
// working folder and is kept for the caller; folders, documents and web addresses go to the
// desktop's opener. Failures come back as the shell's result codes.
class Launcher {
public:
    explicit Launcher(DesktopOpener& opener);

    LaunchOutcome launch(const LaunchRequest& request);

    // Ends every program this launcher started that still runs, each with its process group:
    // asked to end now, killed after the grace time.
    void endChildren(std::chrono::milliseconds grace);
    // The same, finished before returning.
    void endChildrenNow();

    // Stops every program still running with its group (Ctrl-Z), and lets them go on.
    void suspendChildren();
    void resumeChildren();

    // Each program started from now on is ended with its group, after the grace time, when
    // it still runs after `limit`.
    void setTimeLimit(std::chrono::milliseconds limit, std::chrono::milliseconds grace);

private:
    LaunchOutcome startProgram(const QString& path, const LaunchRequest& request);
    LaunchOutcome openWithDesktop(const QString& fileOrAddress, bool isAddress);
    std::vector<std::shared_ptr<ChildProcess>> runningChildren();

    DesktopOpener& m_opener;
    std::vector<std::weak_ptr<ChildProcess>> m_children;
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> m_timeLimit;
};

// The file a request names: the text inside enclosing double quotes, or the text itself.
QString withoutQuotes(const QString& file);

} // namespace varomel
