#pragma once

#include "convert/ScratchFolder.h"
#include "platform/Failure.h"
#include "platform/process/Launcher.h"

#include <chrono>
#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QObject>
#include <vector>

class QLockFile;

namespace varomel {

class DesktopOpener;

// The state a conversion run shares with the window: whether a run is active, the user's
// cancel, the window's end, the lock on the scratch folder and the converter it started. A
// run keeps its own reference, so this outlives the window that ended it.
class RunControl final : public QObject {
    Q_OBJECT

public:
    explicit RunControl(DesktopOpener& opener);
    ~RunControl() override;

    bool isActive() const { return m_active; }
    bool isCancelled() const { return m_cancelled; }
    // The window has gone: the run must not touch it, nor anything else of the program.
    bool isAbandoned() const { return m_abandoned; }
    bool isStopped() const { return m_cancelled || m_abandoned; }

    // The user's cancel: ends the converter's process group at once (killed after a short
    // grace) and lets the run finish early.
    void cancel();
    // The window closes: the converter ends before this returns, the scratch files go and
    // the lock is released.
    void abandon();

    // Holds the scratch folder's lock file for the length of a run; fails when another copy
    // of the program holds it or it cannot be created. A run of several jobs holds one lock
    // per job. Releasing a lock removes that folder's scratch files first.
    Result<> lock(const ScratchFolder& scratch);
    void begin();
    void finish();

    // Ctrl-Z: the converters stop where they are, and go on again.
    void suspend() { m_launcher.suspendChildren(); }
    void resume() { m_launcher.resumeChildren(); }

    // A converter that still runs after `limit` is ended with its whole process group, and
    // its file fails. None by default, as the window has it.
    void setTimeLimit(std::chrono::seconds limit);
    std::optional<std::chrono::seconds> timeLimit() const { return m_timeLimit; }

    // What a lock refusal tells the user to do when another copy converts in the folder.
    void setBusyAdvice(QString advice) { m_busyAdvice = std::move(advice); }

    // Waits for the given time, or less when the run is stopped meanwhile.
    QCoro::Task<> pause(std::chrono::milliseconds duration);

    Launcher& launcher() { return m_launcher; }

    // How long a sentinel may outlive the converter's process before the file is given up.
    std::chrono::milliseconds sentinelGrace() const { return m_sentinelGrace; }
    void setSentinelGrace(std::chrono::milliseconds grace) { m_sentinelGrace = grace; }

Q_SIGNALS:
    void activeChanged(bool active);
    void stopRequested();

private:
    void unlock();

    // A locked scratch folder: its files go before its lock is released.
    struct HeldFolder {
        ScratchFolder scratch;
        std::unique_ptr<QLockFile> lock;
    };

    Launcher m_launcher;
    std::vector<HeldFolder> m_held;
    std::chrono::milliseconds m_sentinelGrace;
    std::optional<std::chrono::seconds> m_timeLimit;
    QString m_busyAdvice;
    bool m_active = false;
    bool m_cancelled = false;
    bool m_abandoned = false;
};

} // namespace varomel
