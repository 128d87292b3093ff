#pragma once

#include <QObject>

namespace varomel {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered on the event loop, so that
// the program ends as when its window is closed (the converter ended, the lock released,
// the scratch files removed) rather than dying in the middle of a run. A signal that was
// ignored when the program started stays ignored: `nohup` and a shell's background jobs
// rely on that. Only one may exist.
class ExitSignals final : public QObject {
    Q_OBJECT

public:
    // What Ctrl-Z (SIGTSTP) does: stop the program at once, or tell `stopRequested` so that
    // its owner can stop what it started first and then call `stopNow`.
    enum class TerminalStop { Default, Notify };

    explicit ExitSignals(QObject* parent = nullptr,
                         TerminalStop terminalStop = TerminalStop::Default);
    // Gives every signal back the handling it had before.
    ~ExitSignals() override;

    // Stops this process as Ctrl-Z does without a handler; returns once it is continued.
    void stopNow();

    // Ends the program by the given signal, as if it had not been caught, so that whoever
    // started it sees why it ended (a shell loop stops at Ctrl-C). For after the clean-up.
    [[noreturn]] static void dieBy(int signalNumber);

    // Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the
    // program (`| head` must not end a run in the middle of a file). Programs started later
    // get the usual handling back; a SIGPIPE ignored from the start stays ignored.
    static void surviveClosedPipes();

Q_SIGNALS:
    void received(int signalNumber);
    void stopRequested();

private:
    void readPending();
};

} // namespace varomel
