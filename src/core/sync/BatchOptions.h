#pragma once

#include "library/UpToDate.h"

#include <chrono>
#include <optional>
#include <QString>
#include <QStringList>

namespace varomel {

// What a batch does with an input whose MP3 name another input or the record's owner holds.
enum class OnClash {
    Refuse, // the input is reported and not converted
    Number, // its MP3 takes the first free name "Title (2).mp3", "Title (3).mp3", ...
};

// The batch mode's settings, as the command line gives them.
struct BatchOptions {
    QStringList items;                   // files and folders, as given
    std::optional<QString> outputFolder; // none: the folder the window stores
    // The extensions taken from folders, without their dot; {"*"}: every file, except those
    // plainly not audio, which are passed over.
    QStringList extensions{QStringLiteral("ogg")};
    int jobs = 1;
    std::chrono::milliseconds pause{0};
    std::optional<std::chrono::seconds> timeLimit; // per file; none: no limit
    // Where the MP3 files go below the output folder, and which are made again.
    bool keepFolders = false;           // below the folder each input was found in
    std::optional<QString> namePattern; // a checked NamePattern
    ExistingMp3 existing = ExistingMp3::Replace;
    bool dryRun = false; // say what would be done, and do nothing
    OnClash onClash = OnClash::Refuse;
    bool deleteStale = false;     // --delete: remove the recorded MP3 files whose source went
    std::optional<int> maxDelete; // --max-delete: the most MP3 files --delete removes in a run
    // For the converter script, through its environment; none: the script's own choice.
    std::optional<QString> lameOptions; // VAROMEL_LAME_OPTIONS, such as "-V 0" or "-b 128 --cbr"
    std::optional<QString> id3Version;  // VAROMEL_ID3_VERSION: "2.3" or "2.4"
    std::optional<QString> threads;     // VAROMEL_MAX_THREADS: the most threads of one file
    // More inputs from a list ("-" for standard input), one a line or NUL-separated.
    std::optional<QString> filesFrom;
    bool nulSeparated = false;
};

} // namespace varomel
