#include "platform/process/HandOver.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace varomel {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool wantsTerminalProgram(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            return false;
        if (argument.size() > 1 && argument.front() == '-')
            return true;
    }
    return false;
}

bool hasDisplay() {
    // A platform named outright (offscreen, vnc, ...) is Qt's to open.
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

const char* const kNoDisplayLine =
    "varomel: no display to show the window on; to convert in the terminal, use --batch "
    "(varomel --batch -o FOLDER FILE...)\n";

int execBeside(const char* program, char** argv, const char* shownName) {
    // The folder of this executable as the system ran it, through any link to it. Plain C
    // strings: the launcher loads no C++ library.
    char path[PATH_MAX + NAME_MAX + 2] = "";
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    // Without it there is no telling where this program lies, and a name without a folder
    // would be looked up in the current folder, where anything may lie.
    if (length <= 0 || path[0] != '/') {
        const int error = length < 0 ? errno : ENOENT;
        std::fprintf(stderr, "varomel: cannot find the folder of this program to start %s: %s\n",
                     program, std::strerror(error));
        return 1;
    }
    std::size_t folder = 0; // the length of the folder's part, up to its last slash
    for (ssize_t i = 0; i < length; ++i)
        if (path[i] == '/')
            folder = static_cast<std::size_t>(i) + 1;
    std::snprintf(path + folder, sizeof path - folder, "%s", program);
    argv[0] = const_cast<char*>(shownName);
    ::execv(path, argv);
    const int error = errno;
    std::fprintf(stderr, "varomel: cannot start %s: %s\n", path, std::strerror(error));
    return 1;
}

} // namespace varomel
