/*
 * Makes the program, run as a converter script's last command, keep that script's ending.
 * ScriptEnd holds the script's name and the files that a failure or a stop must remove; the last
 * of those files is a sentinel. removeLeftoversOnStop copies that list into a file-scope vector
 * and installs a handler that unlinks it and then re-raises the signal. finish, called with the
 * program's status, prints the failure, unlinks the list and maps the status to 0 or 1. With an
 * empty name every member does nothing.
 */
#include "scriptend.h"

#include <array>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace varomel::convert {
namespace {

// What the stop handler removes: kept as plain strings, as only unlink may run there.
std::vector<std::string> stopLeftovers;

// Removes the leftovers, then dies of the signal: only async-signal-safe calls. The
// encoder runs in this process, so the process's end ends it.
extern "C" void removeLeftoversAndDie(int signal) {
    for (const std::string& file : stopLeftovers)
        unlink(file.c_str());
    // The handler runs with every signal blocked, so the default action is restored and the signal
    // unblocked before raise. The process then dies of the signal, as its parent sees it. _exit
    // runs only if it does not, with the shell's 128-plus-signal status: 143 for SIGTERM (15).
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// Passing no new action reads the disposition without changing it.
bool ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// An ignored signal stays ignored (nohup).
void takeStopSignals() {
    struct sigaction action {};
    action.sa_handler = removeLeftoversAndDie;
    // A second stop signal cannot cut into the handler's unlinking.
    sigfillset(&action.sa_mask);
    for (const int signal : std::array{SIGTERM, SIGHUP, SIGINT})
        if (!ignored(signal))
            sigaction(signal, &action, nullptr);
}

} // namespace

ScriptEnd::ScriptEnd(std::string name, const char* part, const char* final,
                     const std::vector<std::filesystem::path>& thenRemove)
    : name_(std::move(name)) {
    if (!forScript())
        return;
    leftovers_ = {part, final};
    for (const std::filesystem::path& file : thenRemove)
        leftovers_.push_back(file.string());
    if (!thenRemove.empty())
        sentinel_ = thenRemove.back().string();
}

void ScriptEnd::removeLeftoversOnStop() const {
    if (!forScript())
        return;
    stopLeftovers = leftovers_; // set before the handler can run
    takeStopSignals();
}

int ScriptEnd::finish(int status, const std::string& failure) const {
    if (!forScript())
        return status;
    if (status != 0) {
        std::cerr << name_ << ": " << failure << '\n';
        for (const std::string& file : leftovers_)
            unlink(file.c_str());
    }
    std::error_code error;
    // Any type but not_found counts as the sentinel still being there, including a status that
    // cannot be read. It turns even a success into status 1.
    if (!sentinel_.empty() && std::filesystem::symlink_status(sentinel_, error).type() !=
                                  std::filesystem::file_type::not_found) {
        std::cerr << name_ << ": cannot remove " << sentinel_ << " from "
                  << std::filesystem::current_path(error).string() << '\n';
        return 1;
    }
    return status == 0 ? 0 : 1;
}

std::string scriptFailure(int status, const char* input, const char* part, const char* final,
                          const char* audioFrom) {
    const std::string in(input);
    // Statuses 3 and 6 name the audio-keeping step only when audioFrom is given. Without it, 6
    // falls to the generic message.
    if (audioFrom != nullptr && (status == 3 || status == 6))
        return std::string("varomel-convert could not keep the audio of ") + audioFrom + " in " +
               part + " (exit status " + std::to_string(status) + ")";
    switch (status) {
    case 1:
        return "varomel-decode could not decode " + in + " (exit status 1)";
    case 3:
        return "lame could not encode " + in + " into " + part;
    case 4:
        return std::string("varomel-tags could not tag ") + part + " and rename it to " + final;
    default:
        return "varomel-convert could not convert " + in + " (exit status " +
               std::to_string(status) + ")";
    }
}

} // namespace varomel::convert
