#include "platform/ExitSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace varomel {

#ifdef Q_OS_UNIX

namespace {

constexpr std::array kEndingSignals{SIGTERM, SIGINT, SIGHUP};

// The pair's write end is all a signal handler may touch: it writes the signal's number.
std::array<int, 2> g_pipe{-1, -1};

extern "C" void forwardSignal(int signalNumber) {
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
}

} // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe.data()) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ExitSignals::readPending);
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kEndingSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

ExitSignals::~ExitSignals() {
    for (int signalNumber : kEndingSignals)
        ::signal(signalNumber, SIG_DFL);
    for (int& end : g_pipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void ExitSignals::readPending() {
    unsigned char number = 0;
    if (::read(g_pipe[0], &number, 1) == 1)
        Q_EMIT received(number);
}

#else

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {}
ExitSignals::~ExitSignals() = default;
void ExitSignals::readPending() {}

#endif

} // namespace varomel
