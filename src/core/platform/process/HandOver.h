#pragma once

// Handing a command line to another program beside this one, before anything else is loaded:
// plain C++, no Qt, so that the launcher `varomel` can decide without loading the window's
// libraries (or the terminal program's) first.

namespace varomel {

// True when the arguments hold any option: --batch, --help and --version need no window, and a
// wrong option is a usage error. Decided before any window system is touched, since there may
// be none; the window itself takes plain file and folder names only.
bool wantsTerminalProgram(int argc, char** argv);

// True when the window has somewhere to show: an X or Wayland display, or a Qt platform
// named outright. Without one, the window system would end the program in an abort.
bool hasDisplay();
// What the program says, on one line, when it has no display and was not asked for --batch.
extern const char* const kNoDisplayLine;
// The exit status then: the command line cannot be carried out as given.
inline constexpr int kNoDisplayStatus = 2;

// Replaces this process with `program`, a file beside the running executable, handing it the
// same arguments with `shownName` as the program's name (argv[0]). The folder is the one
// the system names for this executable; when it names none, nothing is started. Returns only
// when that fails, having said why on stderr, with the exit status to end with.
int execBeside(const char* program, char** argv, const char* shownName);

} // namespace varomel
