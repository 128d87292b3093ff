#include "platform/process/ProcessSpawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace varomel {

namespace {

// The child's stack: it only resets signals, changes folder and executes.
constexpr size_t kChildStack = 64 * 1024;

// What the child reads from its parent's memory (shared until it executes), and the error
// it leaves there when it cannot go on.
struct ChildPlan {
    const char* program;
    char* const* argv;
    const char* folder; // null: stay in the parent's folder
    int nullDevice;
    int errorWriter;
    pid_t parent;
    sigset_t parentMask;
    int error = 0;
};

// Runs in the child, on the parent's memory while the parent waits: only system calls, and
// nothing that takes a lock or touches the parent's thread state.
[[noreturn]] void fail(ChildPlan& plan) {
    plan.error = errno;
    ::_exit(127);
}

int runChild(void* data) {
    ChildPlan& plan = *static_cast<ChildPlan*>(data);
    // A handler of the parent's must not run here before the program replaces it.
    struct sigaction current = {};
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
            current.sa_handler != SIG_DFL)
            ::sigaction(signalNumber, &standard, nullptr);
    }
    if (plan.folder != nullptr && ::chdir(plan.folder) != 0)
        fail(plan);
    // A session of its own makes the child the leader of a new process group.
    if (::setsid() < 0)
        fail(plan);
    // Should the program be killed outright, the child is asked to end with it (a converter
    // script then ends its decoder and encoder itself).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != plan.parent)
        ::_exit(128 + SIGTERM);
    if (::dup2(plan.nullDevice, STDIN_FILENO) < 0 || ::dup2(plan.nullDevice, STDOUT_FILENO) < 0 ||
        ::dup2(plan.errorWriter, STDERR_FILENO) < 0)
        fail(plan);
    ::sigprocmask(SIG_SETMASK, &plan.parentMask, nullptr);
    ::execve(plan.program, plan.argv, environ);
    fail(plan);
}

// Closes the descriptors it holds when it goes.
struct Descriptors {
    std::vector<int> open;
    ~Descriptors() {
        for (int fd : open)
            ::close(fd);
    }
};

// Starts the child and waits until it has executed the program or failed to.
std::expected<SpawnedProcess, int> cloneChild(ChildPlan& plan) {
    void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return std::unexpected(errno);
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &plan.parentMask);
    int exitDescriptor = -1;
    const pid_t pid =
        ::clone(runChild, static_cast<char*>(stack) + kChildStack,
                CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &exitDescriptor);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &plan.parentMask, nullptr);
    ::munmap(stack, kChildStack);
    if (pid < 0)
        return std::unexpected(cloneError);
    if (plan.error != 0) {
        siginfo_t ended = {};
        ::waitid(P_PIDFD, static_cast<id_t>(exitDescriptor), &ended, WEXITED);
        ::close(exitDescriptor);
        return std::unexpected(plan.error);
    }
    return SpawnedProcess{pid, exitDescriptor, -1};
}

} // namespace

std::expected<SpawnedProcess, int> spawnInOwnSession(const QByteArray& program,
                                                     const QList<QByteArray>& arguments,
                                                     const QByteArray& folder) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    Descriptors held;
    const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullDevice < 0)
        return std::unexpected(errno);
    held.open.push_back(nullDevice);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    held.open.push_back(errorPipe[1]);

    ChildPlan plan{program.constData(),
                   argv.data(),
                   folder.isEmpty() ? nullptr : folder.constData(),
                   nullDevice,
                   errorPipe[1],
                   ::getpid(),
                   {}};
    std::expected<SpawnedProcess, int> spawned = cloneChild(plan);
    if (!spawned) {
        ::close(errorPipe[0]);
        return spawned;
    }
    ::fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);
    spawned->errorDescriptor = errorPipe[0];
    return spawned;
}

} // namespace varomel
