// varomel, as people start it: a command line with an option goes to the terminal program
// (varomel-batch), anything else to the window (varomel-window), both beside it. It loads no
// library but the C library, so that a batch starts as quickly as the terminal program does
// and the window waits for nothing it would not have waited for anyway.

#include "platform/process/HandOver.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace varomel;
    if (wantsTerminalProgram(argc, argv))
        return execBeside("varomel-batch", argv, "varomel"); // its messages say "varomel"
    // Over ssh or on a console the window cannot show: say what works there instead.
    if (!hasDisplay()) {
        std::fputs(kNoDisplayLine, stderr);
        return kNoDisplayStatus;
    }
    // The window keeps the name it was started by: the desktop knows it by that name.
    return execBeside("varomel-window", argv, argv[0]);
}
