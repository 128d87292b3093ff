#pragma once

#include <cstdio>
#include <expected>
#include <string>
#include <sys/types.h>

namespace varomel::convert {

// The encoder as this program's child: started with posix_spawn in this process group, its
// standard input a pipe this program writes the decoded audio into, its standard error kept
// aside (a memory file) and shown only when it is the cause of a failure.
//
// While it runs, SIGTERM, SIGHUP and SIGINT (those not ignored when this program started)
// end it and wait for it before this program dies of the same signal: the converter script
// may stop only this program, and no child may outlive it to write into the folder.
class EncoderChild {
public:
    // argv: the encoder's command line, its program looked up in PATH.
    static std::expected<EncoderChild, std::string> start(char** argv);

    // Takes the stop signals from now on, before any encoder runs: `cleanup` then runs in the
    // handler once the encoder (if any) has ended, before the program dies of the signal, and
    // may make only async-signal-safe calls.
    static void handleStopSignals(void (*cleanup)());

    EncoderChild(EncoderChild&& other) noexcept;
    EncoderChild& operator=(EncoderChild&&) = delete;
    ~EncoderChild();

    // The encoder's standard input, fully buffered; nullptr once closed.
    std::FILE* input() const { return input_; }
    // True when the encoder no longer reads its input (it ended, or closed it).
    bool stoppedReading() const;
    // Closes the input and waits for the encoder: its exit status, 128 plus the signal that
    // ended it, or -1 when it cannot be waited for.
    int finish();
    // What the encoder wrote to standard error.
    std::string errorOutput() const;

private:
    EncoderChild(pid_t pid, std::FILE* input, int errorFile);
    void closeInput();

    pid_t pid_ = -1;
    std::FILE* input_ = nullptr;
    int errorFile_ = -1;
};

} // namespace varomel::convert
