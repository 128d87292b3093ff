#include "scriptend.h"

#include "encoderchild.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace varomel::convert {
namespace {

// What the stop handler removes: kept as plain strings, as only unlink may run there.
std::vector<std::string> stopLeftovers;

extern "C" void removeStopLeftovers() {
    for (const std::string& file : stopLeftovers)
        unlink(file.c_str());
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
    EncoderChild::handleStopSignals(removeStopLeftovers);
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
    if (!sentinel_.empty() && std::filesystem::symlink_status(sentinel_, error).type() !=
                                  std::filesystem::file_type::not_found) {
        std::cerr << name_ << ": cannot remove " << sentinel_ << " from "
                  << std::filesystem::current_path(error).string() << '\n';
        return 1;
    }
    return status == 0 ? 0 : 1;
}

std::string scriptFailure(int status, const char* input, const char* part, const char* final,
                          const char* encoder) {
    const std::string in(input);
    switch (status) {
    case 1:
        return "varomel-decode could not decode " + in + " (exit status 1)";
    case 3:
        return std::filesystem::path(encoder).filename().string() + " could not encode " + in +
               " into " + part;
    case 4:
        return std::string("varomel-tags could not tag ") + part + " and rename it to " + final;
    default:
        return "varomel-convert could not convert " + in + " (exit status " +
               std::to_string(status) + ")";
    }
}

} // namespace varomel::convert
