#include "convert/RunControl.h"

#include "platform/process/PreciseSleep.h"

#include <cerrno>
#include <cstring>
#include <QFileInfo>
#include <QLockFile>

namespace varomel {

namespace {

using namespace std::chrono_literals;

// A script that ends but leaves the sentinel may have handed the work to a helper that
// finishes a moment later; beyond this, the file is given up.
constexpr auto kSentinelGrace = 5s;
// Time the converter gets to end on its own after a cancel or its time limit before it is
// killed. A converter that ends at once (ours does) costs none of it; a killed one leaves its
// temporary files, and on a busy machine its clean-up can take more than a moment.
constexpr auto kEndingGrace = 2s;

QString lockFailureText(QLockFile::LockError error, const QString& lockPath, int savedErrno,
                        const QString& busyAdvice) {
    if (error == QLockFile::LockFailedError)
        return u"Another copy of Varomel is converting in " + QFileInfo(lockPath).path() + u". " +
               busyAdvice;
    const QString cause = error == QLockFile::PermissionError ? QStringLiteral("Permission denied")
                          : savedErrno != 0 ? QString::fromLocal8Bit(std::strerror(savedErrno))
                                            : QStringLiteral("it cannot be written");
    return u"Cannot start converting: the lock file " + lockPath + u" cannot be created: " + cause;
}

} // namespace

RunControl::RunControl(DesktopOpener& opener)
    : m_launcher(opener), m_sentinelGrace(kSentinelGrace),
      m_busyAdvice(
          QStringLiteral("Wait until it has finished, then press \"Start Converting\" again.")) {}

RunControl::~RunControl() {
    m_launcher.endChildrenNow();
}

void RunControl::cancel() {
    if (!m_active || m_cancelled)
        return;
    m_cancelled = true;
    m_launcher.endChildren(kEndingGrace);
    Q_EMIT stopRequested();
}

void RunControl::abandon() {
    if (m_abandoned)
        return;
    m_abandoned = true;
    m_launcher.endChildrenNow();
    unlock();
    Q_EMIT stopRequested();
}

Result<> RunControl::lock(const ScratchFolder& scratch) {
    auto lockFile = std::make_unique<QLockFile>(scratch.lockPath());
    // A run may take hours: only a dead owner makes a lock stale, never its age.
    lockFile->setStaleLockTime(0);
    errno = 0;
    if (!lockFile->tryLock(0))
        return fail(FailureNumber::PathFileAccess,
                    lockFailureText(lockFile->error(), scratch.lockPath(), errno, m_busyAdvice));
    m_held.push_back({scratch, std::move(lockFile)});
    return {};
}

void RunControl::unlock() {
    for (const HeldFolder& held : m_held)
        held.scratch.removeAllAndSetUp();
    m_held.clear();
}

void RunControl::setTimeLimit(std::chrono::seconds limit) {
    m_timeLimit = limit;
    m_launcher.setTimeLimit(limit, kEndingGrace);
}

void RunControl::begin() {
    m_active = true;
    m_cancelled = false;
    Q_EMIT activeChanged(true);
}

void RunControl::finish() {
    unlock();
    m_active = false;
    if (!m_abandoned)
        Q_EMIT activeChanged(false);
}

QCoro::Task<> RunControl::pause(std::chrono::milliseconds duration) {
    // No pause (a batch's default) goes straight on, without a turn of the event loop.
    if (!isStopped() && duration > 0ms)
        co_await sleepPrecisely(duration, this, &RunControl::stopRequested);
}

} // namespace varomel
