#include "library/UpToDate.h"

#include "platform/files/NativePath.h"

#include <sys/stat.h>

namespace varomel {

namespace {

bool modifiedAfter(const struct stat& first, const struct stat& second) {
    if (first.st_mtim.tv_sec != second.st_mtim.tv_sec)
        return first.st_mtim.tv_sec > second.st_mtim.tv_sec;
    return first.st_mtim.tv_nsec > second.st_mtim.tv_nsec;
}

} // namespace

bool needsConverting(const QString& input, const QString& mp3, ExistingMp3 rule) {
    if (rule == ExistingMp3::Replace)
        return true;
    struct stat made {};
    if (::stat(nativePath(mp3).c_str(), &made) != 0)
        return true;
    if (rule == ExistingMp3::Keep)
        return false;
    struct stat source {};
    return ::stat(nativePath(input).c_str(), &source) != 0 || modifiedAfter(source, made);
}

} // namespace varomel
