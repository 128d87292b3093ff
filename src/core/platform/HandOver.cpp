#include "platform/HandOver.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace varomel {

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

int execBeside(const char* program, char** argv, const char* shownName) {
    // The folder of this executable as the system ran it, through any link to it. Plain C
    // strings: the launcher loads no C++ library.
    char path[PATH_MAX + NAME_MAX + 2] = "";
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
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
