#pragma once

#include "batch/CommandLine.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace varomel {

// Exit statuses of a batch; a signal that ended it gives 128 plus its number, and the
// program then ends by that signal (ExitSignals::dieBy).
inline constexpr int kAllConverted = 0;
inline constexpr int kSomethingFailed = 1;
inline constexpr int kEndedBySignal = 128;

// Converts what the command line names, without a window: the files as given, the folders
// walked as "Add All OGG File(s) In Folder" walks them, by the converter script beside the
// program (`appDir`), `options.jobs` files at a time. Reports on standard error and returns
// the exit status.
QCoro::Task<int> runBatch(BatchOptions options, QString appDir);

} // namespace varomel
