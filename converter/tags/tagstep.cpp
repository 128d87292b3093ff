/*
 * Runs the converter's tag step: reads its options into a TagStep, copies the Ogg input's tags
 * into the MP3 through the chosen ID3 writer, sizes the room for an in-place ID3v2.4 tag, and
 * renames the result into place. readTagOptions picks the writer, which copyTags and tagRoom then
 * take. Notes and failures go to stderr as "varomel-tags: FILE ...", a line each.
 */
#include "tagstep.h"

#include "headers.h"
#include "id3writer.h"

#include <iostream>
#include <sstream>
#include <string_view>

namespace varomel::tags {
namespace {

bool fail(const std::filesystem::path& file, const std::string& reason) {
    std::cerr << "varomel-tags: " << file.string() << ' ' << reason << '\n';
    return false;
}

// Prefixes every note with the tool and file name, one line each.
void printNotes(const std::filesystem::path& file, const std::string& notes) {
    std::istringstream lines(notes);
    for (std::string line; std::getline(lines, line);)
        std::cerr << "varomel-tags: " << file.string() << ": " << line << '\n';
}

} // namespace

TagStep::TagStep() : write(writeId3v24) {}

bool readTagOptions(int argc, char** argv, int& next, TagStep& step) {
    // Each option takes the word after it, so an option given as the last word ends the loop and
    // stays at `next` for the caller.
    while (next + 1 < argc) {
        const std::string_view option = argv[next];
        if (option == "--id3") {
            const std::string_view version = argv[next + 1];
            if (version != "2.3" && version != "2.4")
                return false;
            step.write = version == "2.3" ? writeId3v23 : writeId3v24;
        } else if (option == "--then-remove") {
            step.thenRemove.emplace_back(argv[next + 1]);
        } else {
            // The first word that is no option of this step ends the loop; `next` stays on it.
            break;
        }
        next += 2;
    }
    return true;
}

bool copyTags(const std::filesystem::path& input, const std::filesystem::path& mp3,
              TagWriter write) {
    const auto headers = container::readAudioHeaders(input);
    if (!headers)
        return fail(input, headers.error());
    std::ostringstream notes;
    const OggTags tags = readTags(*headers, notes);
    // Notes are printed before writing, so they show even when the write fails.
    printNotes(input, notes.str());
    if (const auto written = write(mp3, tags); !written)
        return fail(mp3, written.error());
    return true;
}

std::size_t tagRoom(const std::filesystem::path& input, TagWriter write) {
    // Compares function pointers: only the ID3v2.4 writer gets room reserved.
    if (write != writeId3v24)
        return 0;
    const auto headers = container::readAudioHeaders(input);
    if (!headers)
        return 0;
    std::ostringstream notes; // copyTags shows them once the tags are written
    return id3v24FramesSize(readTags(*headers, notes));
}

// The converter script would need two more programs (mv, rm) for this, once per file.
bool placeAndClean(const std::filesystem::path& mp3, const std::filesystem::path& final,
                   const TagStep& step) {
    std::error_code error;
    // Renaming comes first: the step's files are removed only once `final` exists, and a failed
    // rename leaves them all in place.
    std::filesystem::rename(mp3, final, error);
    if (error)
        return fail(mp3, "cannot be renamed to " + final.string() + ": " + error.message());
    for (const std::filesystem::path& file : step.thenRemove) {
        std::error_code ignored;
        // Removal errors are dropped, so a file that is already gone does not fail the step.
        std::filesystem::remove(file, ignored);
    }
    return true;
}

} // namespace varomel::tags
