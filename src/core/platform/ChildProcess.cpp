#include "platform/ChildProcess.h"

#include "platform/NativePath.h"
#include "platform/ProcessGroup.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace varomel {

namespace {

constexpr qsizetype kKeptErrorOutput = 4096;

#ifdef Q_OS_UNIX
constexpr int kStopSignal = SIGSTOP;
constexpr int kContinueSignal = SIGCONT;
#else
constexpr int kStopSignal = 0;
constexpr int kContinueSignal = 0;
#endif
constexpr int kReapWaitMs = 200;
// A killed process is gone within moments; a group still there after this never goes (a
// process stuck in the kernel, on a hung network file system), and is given up.
constexpr int kKilledWaitMs = 2000;
constexpr int kGroupPollMs = 5;

void configure(QProcess& process, const QString& program, const QStringList& arguments,
               const QString& folder) {
    process.setProgram(program);
    process.setArguments(arguments);
    // Qt would change into the folder under a lossy spelling of a name that is not UTF-8:
    // such a folder is entered in the child, by its bytes.
    const bool enterInChild = holdsRawBytes(folder);
    if (!folder.isEmpty() && !enterInChild)
        process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    process.setChildProcessModifier(
        [parent = ::getpid(), enterInChild, nativeFolder = nativeBytes(folder)] {
            if (enterInChild && ::chdir(nativeFolder.constData()) != 0)
                ::_exit(127);
            // A session of its own makes the child the leader of a new process group.
            ::setsid();
#ifdef Q_OS_LINUX
            // Should the program be killed outright, the child is asked to end with it (a
            // converter script then ends its decoder and encoder itself).
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::raise(SIGTERM);
#endif
        });
#endif
}

} // namespace

std::expected<std::shared_ptr<ChildProcess>, QString>
ChildProcess::start(const QString& program, const QStringList& arguments, const QString& folder) {
    std::shared_ptr<ChildProcess> child(new ChildProcess);
    QProcess& process = child->m_process;
    configure(process, program, arguments, folder);
    connect(&process, &QProcess::readyReadStandardError, child.get(),
            &ChildProcess::keepErrorOutput);
    connect(&process, &QProcess::finished, child.get(), &ChildProcess::finished);
    process.start();
    // Returns as soon as the program has been executed or has failed to; nothing else runs.
    if (!process.waitForStarted(-1))
        return std::unexpected(process.errorString());
    child->m_group = process.processId();
    return child;
}

ChildProcess::~ChildProcess() {
    if (isRunning() || groupHasMembers())
        endGroupNow();
}

bool ChildProcess::isRunning() const {
    return m_process.state() != QProcess::NotRunning;
}

qint32 ChildProcess::exitStatus() const {
    if (isRunning())
        return kStillActive;
    if (m_process.exitStatus() == QProcess::CrashExit)
        return 128 + m_process.exitCode();
    return m_process.exitCode();
}

QString ChildProcess::errorOutput() const {
    return QString::fromLocal8Bit(m_errorOutput);
}

void ChildProcess::keepErrorOutput() {
    m_errorOutput += m_process.readAllStandardError();
    if (m_errorOutput.size() > kKeptErrorOutput)
        m_errorOutput.remove(0, m_errorOutput.size() - kKeptErrorOutput);
}

void ChildProcess::endGroup(std::chrono::milliseconds grace) {
    if (!groupHasMembers())
        return;
    signalGroup(Ending::Ask);
    QTimer::singleShot(grace, this, [this] {
        if (groupHasMembers())
            signalGroup(Ending::Force);
    });
}

void ChildProcess::endGroupNow() {
    if (!groupHasMembers())
        return;
    signalGroup(Ending::Ask);
    awaitGroupEnd(kReapWaitMs);
    if (groupHasMembers())
        signalGroup(Ending::Force);
    awaitGroupEnd(kKilledWaitMs);
}

// Waits until the whole group has gone, not only the program: what it started may outlive it.
void ChildProcess::awaitGroupEnd(int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    m_process.waitForFinished(milliseconds);
    while (groupHasMembers() && waited.elapsed() < milliseconds)
        QThread::msleep(kGroupPollMs);
}

void ChildProcess::suspendGroup() {
    if (m_limit && m_limit->isActive()) {
        m_limitLeft = m_limit->remainingTimeAsDuration();
        m_limit->stop();
    }
    sendGroup(kStopSignal);
}

void ChildProcess::resumeGroup() {
    sendGroup(kContinueSignal);
    if (m_limit && m_limitLeft.count() >= 0) {
        m_limit->start(m_limitLeft);
        m_limitLeft = std::chrono::milliseconds(-1);
    }
}

void ChildProcess::setTimeLimit(std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
    if (!m_limit) {
        m_limit = new QTimer(this);
        m_limit->setSingleShot(true);
        connect(m_limit, &QTimer::timeout, this, [this] {
            if (!isRunning())
                return;
            m_timedOut = true;
            endGroup(m_grace);
        });
        connect(&m_process, &QProcess::finished, m_limit, &QTimer::stop);
    }
    m_grace = grace;
    m_limit->start(limit);
}

#ifdef Q_OS_UNIX
void ChildProcess::signalGroup(Ending ending) const {
    sendGroup(ending == Ending::Ask ? SIGTERM : SIGKILL);
    // A stopped group (Ctrl-Z) must wake up to see the request.
    if (ending == Ending::Ask)
        sendGroup(SIGCONT);
}

void ChildProcess::sendGroup(int signalNumber) const {
    if (m_group > 0)
        ::kill(-static_cast<pid_t>(m_group), signalNumber);
}

bool ChildProcess::groupHasMembers() const {
    return processGroupRuns(m_group);
}
#else
void ChildProcess::signalGroup(Ending) const {
    const_cast<QProcess&>(m_process).kill();
}

void ChildProcess::sendGroup(int) const {}

bool ChildProcess::groupHasMembers() const {
    return isRunning();
}
#endif

} // namespace varomel
