#pragma once

#include <QString>

namespace varomel {

// What a batch does with an MP3 that is already there.
enum class ExistingMp3 {
    Replace, // convert again and replace it
    Update,  // convert only when the input is newer, as `cp -u` copies
    Keep,    // never replace it, as `cp -n` copies
};

// Whether `input` must be converted into `mp3` under the rule. Two file lookups and nothing
// else. An input that cannot be looked at is converted, so that the run names the problem.
bool needsConverting(const QString& input, const QString& mp3, ExistingMp3 rule);

} // namespace varomel
