#pragma once

#include "platform/Failure.h"

#include <functional>
#include <QString>

namespace varomel {

// Where an input's MP3 goes: the output folder text as it stands, one separator, and the
// input's file name with its last extension replaced by ".mp3". Only the file name counts,
// so a "." in a folder name never names the output; a file name without any "." fails, and
// so does an empty output folder text (it would name the root folder).
Result<QString> destinationFor(const QString& outputFolderText, const QString& inputPath);

// Where a run saves the MP3 of row `position` made from `input`, given the output folder text
// of the moment. A batch that names its MP3 files otherwise (by folders or tags) gives its own;
// without one, `destinationFor` decides.
using DestinationRule = std::function<Result<QString>(int position, const QString& input,
                                                      const QString& outputFolderText)>;

} // namespace varomel
