#pragma once

#include "platform/Failure.h"

#include <QString>

namespace varomel {

// Where an input's MP3 goes: the output folder text as it stands, one separator, and the
// input's file name with its last extension replaced by ".mp3". Only the file name counts,
// so a "." in a folder name never names the output; a file name without any "." fails, and
// so does an empty output folder text (it would name the root folder).
Result<QString> destinationFor(const QString& outputFolderText, const QString& inputPath);

} // namespace varomel
