#pragma once

#include "platform/process/HandOver.h" // wantsTerminalProgram, for the window's main
#include "sync/BatchOptions.h"

#include <chrono>
#include <expected>
#include <optional>
#include <QString>
#include <QStringList>

namespace varomel {

// What the command line asks for.
enum class LaunchMode {
    Window,  // the window, with the files and folders given queued
    Batch,   // conversion in the terminal, without a window
    Help,    // the usage text
    Version, // the program's name and version
};

// The most jobs a batch runs. Conversion is bound by the processor, so jobs beyond the cores
// only share them; each job is three processes (script, decoder, encoder) and a scratch copy
// of its input, and many inputs read at once slow a disk down. 64 is well beyond the cores
// of the largest workstations and keeps a typing error like `-j 500` from starting hundreds.
inline constexpr int kMostJobs = 64;
// The longest time limit, a week: beyond any one file's conversion.
inline constexpr int kLongestTimeLimit = 7 * 24 * 3600;

struct CommandLine {
    LaunchMode mode = LaunchMode::Window;
    BatchOptions batch; // in window mode only `items` is used
};

// Reads the arguments (the program's name first). A usage error comes back as its text.
std::expected<CommandLine, QString> parseCommandLine(const QStringList& arguments);

// The text --help prints.
QString usageText();

// The lines a usage error prints; the program then exits with kUsageErrorStatus.
QString usageErrorText(const QString& error);
inline constexpr int kUsageErrorStatus = 2;

// Replaces this process with the terminal program beside the executable, handing it the same
// arguments; returns only when that fails, with the exit status to end with.
int execTerminalProgram(char** argv);

} // namespace varomel
