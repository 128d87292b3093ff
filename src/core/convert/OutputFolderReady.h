#pragma once

#include "platform/Failure.h"

#include <QString>

namespace varomel {

// Makes sure a run can save its MP3 files before it starts: the folder the output folder
// text names is created with its parents when missing, and a file must be creatable in it.
// The failure names the folder and the cause (a broken link on the way names its target);
// how to choose another folder is the caller's to add.
Result<> makeOutputFolderReady(const QString& outputFolderText);

} // namespace varomel
