#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

namespace varomel {

// A program the launcher started, kept so that its caller can wait for it. It runs in a
// process group of its own, so that ending it also ends whatever it started in turn (the
// decoder and encoder of a converter script, for instance). It is started without copying
// this process (a batch starts one per file) and its end is seen through one descriptor.
class ChildProcess final : public QObject {
    Q_OBJECT

public:
    // The exit status read while the program still runs.
    static constexpr qint32 kStillActive = 259;

    // Starts the program with its arguments in the given working folder (empty: the current
    // one). Standard input and output go nowhere; standard error is kept for reports. On
    // failure, the reason as the system gave it.
    static std::expected<std::shared_ptr<ChildProcess>, QString>
    start(const QString& program, const QStringList& arguments, const QString& folder);

    ~ChildProcess() override;

    bool isRunning() const;
    // kStillActive while running; then the exit code, or 128 plus the signal that ended it.
    qint32 exitStatus() const;
    // The last few kilobytes the program wrote to standard error.
    QString errorOutput() const;

    // True while a process of the group still runs: the program itself or what it started
    // and left behind. Whatever the program does, its work has ended only once this is false.
    // The program, ended, is reaped only then, so that the group's number stays its own while
    // the group may still be signalled.
    bool groupHasMembers();

    // Asks the whole group to end now and kills what is left of it after the grace time;
    // returns at once.
    void endGroup(std::chrono::milliseconds grace);
    // Ends the whole group before returning (for a program that is about to exit itself, or
    // about to remove the files the group works on).
    void endGroupNow();

    // Stops the whole group, as Ctrl-Z stops a terminal's job, and lets it go on again. The
    // time limit does not run meanwhile.
    void suspendGroup();
    void resumeGroup();

    // Ends the whole group (with the grace of `endGroup`) when it still runs after `limit`.
    void setTimeLimit(std::chrono::milliseconds limit, std::chrono::milliseconds grace);
    // True once the time limit has ended it.
    bool timedOut() const { return m_timedOut; }

Q_SIGNALS:
    void finished();

private:
    ChildProcess() = default;
    void keepErrorOutput();
    void noteEnd();
    void reap();
    bool waitUntilEnded(std::chrono::milliseconds limit);
    enum class Ending { Ask, Force };
    void signalGroup(Ending ending) const;
    void sendGroup(int signalNumber) const;
    void awaitGroupEnd(std::chrono::milliseconds limit);

    qint64 m_group = 0;
    int m_exitDescriptor = -1;
    int m_errorDescriptor = -1;
    QSocketNotifier* m_exitNotifier = nullptr;
    QSocketNotifier* m_errorNotifier = nullptr;
    std::optional<qint32> m_exitStatus;
    bool m_reaped = false;
    QByteArray m_errorOutput;
    QTimer* m_limit = nullptr;
    std::chrono::milliseconds m_limitLeft{-1}; // while suspended: what was left of the limit
    std::chrono::milliseconds m_grace{0};
    bool m_timedOut = false;
};

} // namespace varomel
