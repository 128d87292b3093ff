#include "platform/process/ChildProcess.h"

#include "platform/files/NativePath.h"
#include "platform/process/ProcessGroup.h"
#include "platform/process/ProcessSpawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <QElapsedTimer>
#include <sys/wait.h>
#include <unistd.h>

namespace varomel {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype kKeptErrorOutput = 4096;
constexpr auto kReapWait = 200ms;

// A killed process is gone within moments; a group still there after this never goes (a
// process stuck in the kernel, on a hung network file system), and is given up.
constexpr auto kKilledWait = 2000ms;
constexpr auto kGroupPoll = 5ms;

// 128 plus the signal for a program a signal ended, as a shell reports it.
qint32 statusOf(const siginfo_t& ended) {
    return ended.si_code == CLD_EXITED ? ended.si_status : 128 + ended.si_status;
}

} // namespace

std::expected<std::shared_ptr<ChildProcess>, QString>
ChildProcess::start(const QString& program, const QStringList& arguments, const QString& folder) {
    QList<QByteArray> nativeArguments;
    for (const QString& argument : arguments)
        nativeArguments.append(nativeBytes(argument));
    const std::expected<SpawnedProcess, int> spawned =
        spawnInOwnSession(nativeBytes(program), nativeArguments, nativeBytes(folder));
    if (!spawned)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(spawned.error())));
    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->m_group = spawned->pid;
    child->m_exitDescriptor = spawned->exitDescriptor;
    child->m_errorDescriptor = spawned->errorDescriptor;
    child->m_exitNotifier =
        new QSocketNotifier(spawned->exitDescriptor, QSocketNotifier::Read, child.get());
    connect(child->m_exitNotifier, &QSocketNotifier::activated, child.get(),
            [raw = child.get()] { raw->noteEnd(); });
    child->m_errorNotifier =
        new QSocketNotifier(spawned->errorDescriptor, QSocketNotifier::Read, child.get());
    connect(child->m_errorNotifier, &QSocketNotifier::activated, child.get(),
            &ChildProcess::keepErrorOutput);
    return child;
}

ChildProcess::~ChildProcess() {
    blockSignals(true); // nobody waits for it any more
    if (isRunning() || groupHasMembers())
        endGroupNow();
    // Nothing signals the group from now on: its number may go to another process.
    reap();
    // The notifiers go before their descriptors close.
    delete m_exitNotifier;
    delete m_errorNotifier;
    if (m_exitDescriptor >= 0)
        ::close(m_exitDescriptor);
    if (m_errorDescriptor >= 0)
        ::close(m_errorDescriptor);
}

bool ChildProcess::isRunning() const {
    return !m_exitStatus.has_value();
}

qint32 ChildProcess::exitStatus() const {
    return m_exitStatus.value_or(kStillActive);
}

QString ChildProcess::errorOutput() const {
    return QString::fromLocal8Bit(m_errorOutput);
}

// Reads what the program has written to standard error so far; at its end, closes the pipe.
void ChildProcess::keepErrorOutput() {
    char chunk[kKeptErrorOutput];
    for (;;) {
        const ssize_t got = ::read(m_errorDescriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0) {
            m_errorOutput.append(chunk, got);
            continue;
        }
        if (got == 0 || errno != EAGAIN) { // every writer has gone
            m_errorNotifier->setEnabled(false);
            break;
        }
        break;
    }
    if (m_errorOutput.size() > kKeptErrorOutput)
        m_errorOutput.remove(0, m_errorOutput.size() - kKeptErrorOutput);
}

// Reads the exit status once the program has ended, with whatever it last wrote to standard
// error, and tells the waiters. The program stays unreaped while its group has other members:
// its number is the group's, and must not go to another process while this one may still
// signal the group.
void ChildProcess::noteEnd() {
    if (!isRunning())
        return;
    siginfo_t ended = {};
    if (::waitid(P_PIDFD, static_cast<id_t>(m_exitDescriptor), &ended,
                 WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid == 0)
        return;
    m_exitNotifier->setEnabled(false); // readable until reaped
    if (m_errorNotifier->isEnabled())
        keepErrorOutput();
    m_exitStatus = statusOf(ended);
    if (m_limit)
        m_limit->stop();
    if (!processGroupRuns(m_group))
        reap(); // it was the group's last member
    Q_EMIT finished();
}

// Lets the system forget the ended program, and with it the group's number: from then on the
// group is not signalled.
void ChildProcess::reap() {
    if (m_reaped || isRunning())
        return;
    siginfo_t ended = {};
    m_reaped =
        ::waitid(P_PIDFD, static_cast<id_t>(m_exitDescriptor), &ended, WEXITED | WNOHANG) == 0 &&
        ended.si_pid != 0;
}

// Waits up to `limit` for the program to end, without the event loop.
bool ChildProcess::waitUntilEnded(std::chrono::milliseconds limit) {
    QElapsedTimer waited;
    waited.start();
    while (isRunning()) {
        const qint64 left = limit.count() - waited.elapsed();
        pollfd exit = {m_exitDescriptor, POLLIN, 0};
        if (left < 0 || (::poll(&exit, 1, static_cast<int>(left)) < 0 && errno != EINTR))
            break;
        noteEnd();
    }
    return !isRunning();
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
    awaitGroupEnd(kReapWait);
    if (groupHasMembers())
        signalGroup(Ending::Force);
    awaitGroupEnd(kKilledWait);
}

// Waits until the whole group has gone, not only the program: what it started may outlive it.
void ChildProcess::awaitGroupEnd(std::chrono::milliseconds limit) {
    QElapsedTimer waited;
    waited.start();
    waitUntilEnded(limit);
    while (groupHasMembers() && std::chrono::milliseconds(waited.elapsed()) < limit)
        ::usleep(std::chrono::microseconds(kGroupPoll).count());
}

void ChildProcess::suspendGroup() {
    if (m_limit && m_limit->isActive()) {
        m_limitLeft = m_limit->remainingTimeAsDuration();
        m_limit->stop();
    }
    sendGroup(SIGSTOP);
}

void ChildProcess::resumeGroup() {
    sendGroup(SIGCONT);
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
    }
    m_grace = grace;
    m_limit->start(limit);
}

void ChildProcess::signalGroup(Ending ending) const {
    sendGroup(ending == Ending::Ask ? SIGTERM : SIGKILL);
    // A stopped group (Ctrl-Z) must wake up to see the request.
    if (ending == Ending::Ask)
        sendGroup(SIGCONT);
}

void ChildProcess::sendGroup(int signalNumber) const {
    if (m_group > 0 && !m_reaped)
        ::kill(-static_cast<pid_t>(m_group), signalNumber);
}

bool ChildProcess::groupHasMembers() {
    if (m_reaped)
        return false;
    if (processGroupRuns(m_group))
        return true;
    noteEnd(); // the program was the last member: its status is read before it is reaped
    reap();
    return false;
}

} // namespace varomel
