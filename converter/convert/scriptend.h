#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varomel::convert {

// How the program ends when the converter script has handed it the rest of its work
// (`--as-script NAME`, the script's last command: `exec`, so that no shell waits for it a
// file). The program then keeps the script's promises itself: whatever ends it, a failure or
// a stop signal, no partial or final MP3 is left and the files to remove go, the sentinel
// last; a failure is told in the script's words, one line led by NAME, with exit status 1.
class ScriptEnd {
public:
    // For the script `name` (empty: not run for a script, and the program's own exit statuses
    // and messages stand). A failure or a stop removes `part` and `final`, then `thenRemove`
    // in order; the last of those is the sentinel, which must be gone after a success too.
    ScriptEnd(std::string name, const char* part, const char* final,
              const std::vector<std::filesystem::path>& thenRemove);

    bool forScript() const { return !name_.empty(); }

    // From here on a stop signal (SIGTERM, SIGHUP, SIGINT, each unless ignored at start)
    // removes the leftovers before the program dies of it.
    void removeLeftoversOnStop() const;

    // The script's exit status for the program's `status`, its failure told and its files
    // removed.
    int finish(int status, const std::string& failure) const;

private:
    std::string name_;
    std::vector<std::string> leftovers_;
    std::string sentinel_; // empty: none
};

// What failed, in the script's words, for the program's exit status: the step and its files.
// `audioFrom` is the MP3 whose audio was to be kept, if any (--audio-from).
std::string scriptFailure(int status, const char* input, const char* part, const char* final,
                          const char* audioFrom = nullptr);

} // namespace varomel::convert
