#include "platform/process/ExitSignals.h"

#include <cstdlib>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace varomel {

#ifdef Q_OS_UNIX

namespace {

constexpr std::array kEndingSignals{SIGTERM, SIGINT, SIGHUP};

// The pair's write end is all a signal handler may touch: it writes the signal's number.
std::array<int, 2> g_pipe{-1, -1};

// The handling each signal had before, given back when the object goes.
struct Kept {
    int signalNumber;
    struct sigaction before;
};
std::array<Kept, kEndingSignals.size() + 1> g_kept{};
std::size_t g_keptCount = 0;

extern "C" void forwardSignal(int signalNumber) {
    const int savedErrno = errno; // the interrupted code may be about to read it
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = savedErrno;
}

// Nothing to do: the write that raised it fails with EPIPE, which its caller sees.
extern "C" void noteClosedPipe(int) {}

bool isIgnored(int signalNumber) {
    struct sigaction current = {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

// Catches the signal unless it is ignored now (the handling it was started with).
void forwardUnlessIgnored(int signalNumber) {
    if (isIgnored(signalNumber))
        return;
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    Kept& kept = g_kept[g_keptCount++];
    kept.signalNumber = signalNumber;
    ::sigaction(signalNumber, &action, &kept.before);
}

} // namespace

ExitSignals::ExitSignals(QObject* parent, TerminalStop terminalStop) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe.data()) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ExitSignals::readPending);
    for (int signalNumber : kEndingSignals)
        forwardUnlessIgnored(signalNumber);
    if (terminalStop == TerminalStop::Notify)
        forwardUnlessIgnored(SIGTSTP);
}

ExitSignals::~ExitSignals() {
    for (std::size_t i = 0; i < g_keptCount; ++i)
        ::sigaction(g_kept[i].signalNumber, &g_kept[i].before, nullptr);
    g_keptCount = 0;
    for (int& end : g_pipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void ExitSignals::readPending() {
    unsigned char number = 0;
    while (::read(g_pipe[0], &number, 1) == 1) {
        if (number == SIGTSTP)
            Q_EMIT stopRequested();
        else
            Q_EMIT received(number);
    }
}

void ExitSignals::stopNow() {
    struct sigaction stopping = {};
    stopping.sa_handler = SIG_DFL;
    sigemptyset(&stopping.sa_mask);
    struct sigaction ours = {};
    ::sigaction(SIGTSTP, &stopping, &ours);
    ::raise(SIGTSTP); // returns when continued
    ::sigaction(SIGTSTP, &ours, nullptr);
}

void ExitSignals::dieBy(int signalNumber) {
    std::fflush(nullptr);
    ::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber); // a signal whose default is not to end the program
}

void ExitSignals::surviveClosedPipes() {
    if (isIgnored(SIGPIPE))
        return;
    // A handler rather than SIG_IGN: an ignored signal would stay ignored in the converter,
    // whose decoder must still end when its encoder has gone.
    struct sigaction action = {};
    action.sa_handler = noteClosedPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

#else

ExitSignals::ExitSignals(QObject* parent, TerminalStop) : QObject(parent) {}
ExitSignals::~ExitSignals() = default;
void ExitSignals::readPending() {}
void ExitSignals::stopNow() {}
void ExitSignals::dieBy(int signalNumber) {
    std::exit(128 + signalNumber);
}
void ExitSignals::surviveClosedPipes() {}

#endif

} // namespace varomel
