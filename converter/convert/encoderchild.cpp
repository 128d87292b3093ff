#include "encoderchild.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace varomel::convert {
namespace {

constexpr std::array kStopSignals{SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t runningEncoder = -1; // the pid the stop handler ends
void (*volatile stopCleanup)() = nullptr;  // what the stop handler removes then

// Ends the encoder and waits for it, cleans up, then dies of the signal: only
// async-signal-safe calls.
extern "C" void stopEncoderAndDie(int signal) {
    const pid_t pid = runningEncoder;
    if (pid > 0) {
        kill(pid, SIGTERM);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (stopCleanup != nullptr)
        stopCleanup();
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

bool ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// An ignored signal stays ignored, for this program and for the encoder.
void takeStopSignals() {
    struct sigaction action {};
    action.sa_handler = stopEncoderAndDie;
    sigfillset(&action.sa_mask);
    for (const int signal : kStopSignals)
        if (!ignored(signal))
            sigaction(signal, &action, nullptr);
}

// A write into an encoder that has gone must fail (EPIPE), not kill this program; the
// encoder gets SIGPIPE back as it was.
bool ignorePipeSignal() {
    const bool wasIgnored = ignored(SIGPIPE);
    std::signal(SIGPIPE, SIG_IGN);
    return wasIgnored;
}

std::unexpected<std::string> failure(const char* what) {
    return std::unexpected(std::string(what) + ": " + std::strerror(errno));
}

// Spawns argv with stdin from `input` and stderr into `errorFile` (when there is one); the
// signals blocked around it come back to the child as they were here.
int spawn(char** argv, int input, int errorFile, const sigset_t& mask, bool pipeIgnored,
          pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (errorFile >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFile, STDERR_FILENO);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (!pipeIgnored)
        sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

} // namespace

void EncoderChild::handleStopSignals(void (*cleanup)()) {
    stopCleanup = cleanup;
    takeStopSignals();
}

std::expected<EncoderChild, std::string> EncoderChild::start(char** argv) {
    const bool pipeIgnored = ignorePipeSignal();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return failure("cannot make a pipe for lame");
    std::FILE* const input = fdopen(ends[1], "wb");
    if (input == nullptr) {
        close(ends[0]);
        close(ends[1]);
        return failure("cannot open the pipe for lame");
    }
    // Kept out of the folder: nothing for the script to clean up after.
    const int errorFile = memfd_create("encoder-stderr", MFD_CLOEXEC);
    sigset_t stop, before;
    sigemptyset(&stop);
    for (const int signal : kStopSignals)
        sigaddset(&stop, signal);
    // A stop signal between the spawn and `runningEncoder` would leave the encoder behind.
    sigprocmask(SIG_BLOCK, &stop, &before);
    takeStopSignals();
    pid_t pid = -1;
    const int error = spawn(argv, ends[0], errorFile, before, pipeIgnored, pid);
    if (error == 0)
        runningEncoder = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(ends[0]);
    if (error != 0) {
        std::fclose(input);
        if (errorFile >= 0)
            close(errorFile);
        errno = error;
        return failure((std::string("cannot start ") + argv[0]).c_str());
    }
    return EncoderChild(pid, input, errorFile);
}

EncoderChild::EncoderChild(pid_t pid, std::FILE* input, int errorFile)
    : pid_(pid), input_(input), errorFile_(errorFile) {
    static char buffer[1 << 16];
    if (input_ != nullptr)
        std::setvbuf(input_, buffer, _IOFBF, sizeof buffer);
}

EncoderChild::EncoderChild(EncoderChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::exchange(other.input_, nullptr)),
      errorFile_(std::exchange(other.errorFile_, -1)) {}

EncoderChild::~EncoderChild() {
    if (pid_ > 0)
        finish();
    if (errorFile_ >= 0)
        close(errorFile_);
}

bool EncoderChild::stoppedReading() const {
    if (input_ == nullptr)
        return true;
    pollfd end{fileno(input_), POLLOUT, 0};
    return poll(&end, 1, 0) == 1 && (end.revents & POLLERR) != 0;
}

void EncoderChild::closeInput() {
    if (input_ != nullptr)
        std::fclose(input_); // a failed flush shows in the encoder's status or the decoder's
    input_ = nullptr;
}

// Waits for the encoder to end without reaping it, then lets the stop handler forget it,
// then reaps it: the handler never signals a number the system may have given away.
int EncoderChild::finish() {
    closeInput();
    siginfo_t ended{};
    int waited;
    while ((waited = waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    // A handler that read the number before this reaps it and never returns.
    runningEncoder = -1;
    if (waited == 0)
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    pid_ = -1;
    if (waited < 0)
        return -1;
    return ended.si_code == CLD_EXITED ? ended.si_status : 128 + ended.si_status;
}

std::string EncoderChild::errorOutput() const {
    std::string text;
    if (errorFile_ < 0)
        return text;
    std::array<char, 4096> chunk;
    ssize_t got;
    for (off_t at = 0; (got = pread(errorFile_, chunk.data(), chunk.size(), at)) > 0; at += got)
        text.append(chunk.data(), static_cast<std::size_t>(got));
    return text;
}

} // namespace varomel::convert
